// TABBUILD as a real program: it writes TABSHEET.WKS into its working
// directory, an independent reader of the worksheet format and TABSCAN read
// the file back, and a permission failure ends it with its error report.
// The sheet replaces an earlier one only whole: failures of the disk, made
// with a file size limit or injected into the real program, leave the
// earlier sheet and no other file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

// The fields of one CSV line; quotes are removed, "" inside quotes is one ".
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Whether text shows value rounded to the decimal places that text has.
::testing::AssertionResult ShowsNumber(const std::string& text, double value) {
  static const std::regex kNumber("-?[0-9]+(\\.([0-9]+))?");
  std::smatch match;
  if (!std::regex_match(text, match, kNumber)) {
    return ::testing::AssertionFailure() << "\"" << text << "\" is no number";
  }
  double shown = std::stod(text);
  double halfStep = 0.5 * std::pow(10.0, -static_cast<double>(match[2].length()));
  if (std::fabs(shown - value) > halfStep * (1 + 1e-9)) {
    return ::testing::AssertionFailure() << "\"" << text << "\" does not show " << value;
  }
  return ::testing::AssertionSuccess();
}

class TabbuildProgram : public ProgramSession {
 protected:
  fs::path Sheet() const { return dir.path() / "TABSHEET.WKS"; }

  // Runs tabbuild without a terminal in the scratch directory; its standard
  // output goes to the file Output() outside of it.
  std::optional<int> RunTabbuild(bool asNobody = false) {
    return RunWithoutTerminal(TABBUILD_PATH, {dir.path(), "/dev/null", Output(), asNobody});
  }

  fs::path Output() const { return io.path() / "stdout"; }

  // tabbuild behind a terminal in the scratch directory, with standard input
  // from /dev/null (no key wait) and standard output into Output().
  SessionOptions Behind(std::vector<std::string> argv) const {
    SessionOptions options = Options(std::move(argv));
    options.stdinFile = "/dev/null";
    options.stdoutFile = Output().string();
    return options;
  }
  // After a shell command such as "umask 027".
  SessionOptions After(const std::string& command) const {
    return Behind({"/bin/bash", "-c", command + "; exec " + ShellQuoted(TABBUILD_PATH)});
  }
  // With the faults of the injector (TAB_FAULT_...=...).
  SessionOptions WithFaults(const std::vector<std::string>& faults) const {
    SessionOptions options = Behind({TABBUILD_PATH});
    options.environment = faults;
    options.environment.push_back(std::string("LD_PRELOAD=") + FAULT_INJECTOR_PATH);
    // The sanitizer runtime wants to be loaded first; the injector comes
    // before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                  ":verify_asan_link_order=0");
    return options;
  }
  ExitStatus Run(const SessionOptions& options) {
    TerminalSession run;
    run.Start(options);
    return End(run);
  }

  // The names in the sheet's directory, sorted: a temporary file left
  // behind shows here.
  std::vector<std::string> Names() const { return EntryNames(dir.path()); }

  ::testing::AssertionResult Reported(const std::string& message) const {
    return HoldsReport(ReadHostFile(Output()), "", kTabbuildModule, message);
  }

  ScratchDirectory io;  // the runs' other files, outside the sheet's directory
};

const std::vector<std::string> kOnlyTheSheet = {"TABSHEET.WKS"};
// An earlier sheet that a run may replace only whole: longer than the new
// one, so that bytes written over it in place would show.
const std::string kEarlierSheet = std::string(1000, '\xEE');

std::string Errno(int error) { return std::to_string(error); }

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(TabbuildProgram, WritesTheSampleSheetAndNothingElse) {
  ASSERT_EQ(0, RunTabbuild());
  std::string sheet = ReadHostFile(Sheet());
  ASSERT_EQ(664u, sheet.size());
  EXPECT_EQ(std::string("\x00\x00\x02\x00\x04\x04", 6), sheet.substr(0, 6));  // BOF 1028
  EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), sheet.substr(660));           // EOF
  EXPECT_EQ("", ReadHostFile(Output()));
  EXPECT_EQ(kOnlyTheSheet, Names());
}

TEST_F(TabbuildProgram, RewritesAnOlderLongerSheetToTheSameBytes) {
  ASSERT_EQ(0, RunTabbuild());
  std::string first = ReadHostFile(Sheet());
  WriteHostFile(Sheet(), kEarlierSheet);
  ASSERT_EQ(0, RunTabbuild());
  EXPECT_EQ(first, ReadHostFile(Sheet()));
}

TEST_F(TabbuildProgram, IndependentReaderFindsTheSixRows) {
  if (std::system("command -v wks2csv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "wks2csv (libwps-tools) is not installed";
  }
  ASSERT_EQ(0, RunTabbuild());
  fs::path csv = io.path() / "sheet.csv";
  std::string command = "wks2csv '" + Sheet().string() + "' > '" + csv.string() + "' 2>/dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  std::vector<std::string> rows;
  std::istringstream lines(ReadHostFile(csv));
  for (std::string line; std::getline(lines, line);) {
    // The reader starts with a line of column names.
    if (!line.empty() && line.rfind("Col1,", 0) != 0) rows.push_back(line);
  }
  ASSERT_EQ(6u, rows.size()) << ReadHostFile(csv);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    std::vector<std::string> fields = CsvFields(row);
    ASSERT_EQ(7u, fields.size());
    EXPECT_EQ("This is a Label", fields[0]);
    EXPECT_EQ("So's This", fields[1]);
    EXPECT_EQ("12345", fields[2]);
    EXPECT_TRUE(ShowsNumber(fields[3], 57.23));
    EXPECT_TRUE(ShowsNumber(fields[4], 12.3456789));
    EXPECT_GE(fields[4].size(), 7u);  // at least four decimal places
    EXPECT_EQ("", fields[5]);
    EXPECT_EQ("99", fields[6]);
  }
}

TEST_F(TabbuildProgram, TabscanDumpsAllFortyFourRecords) {
  ASSERT_EQ(0, RunTabbuild());
  fs::path input = io.path() / "stdin";
  WriteHostFile(input, "TABSHEET.WKS\n");
  fs::path dump = io.path() / "dump";
  ASSERT_EQ(0, RunWithoutTerminal(TABSCAN_PATH, {dir.path(), input, dump}));
  std::vector<std::string> lines = OutputLines(ReadHostFile(dump));
  // The prompt line, the 44 record lines, the count.
  ASSERT_EQ(46u, lines.size()) << ReadHostFile(dump);
  EXPECT_EQ(RecordsProcessed(44) + " ", lines.back());
  EXPECT_EQ("BOF:  Lotus 123 version 1.0 or 1A", lines[1]);
  EXPECT_EQ("Opcode:  1 ", lines[44]);

  // Rows 0 to 5 of six cells each, the column widths after the first row's
  // cells only.
  static const std::regex kCell(
      "(Label|Integer|Number): *([0-9]+) +Row = ([0-9]+) +Col = ([0-9]+) +(.*?) ?");
  struct Expected {
    const char* kind;
    const char* format;
    const char* column;
    const char* value;
  };
  const Expected rowCells[] = {
      {"Label", "127", "0", "'This is a Label"}, {"Label", "127", "1", "'So's This"},
      {"Integer", "127", "2", "12345"},          {"Number", "34", "3", "57.23"},
      {"Number", "5", "4", "12.3456789"},        {"Integer", "127", "6", "99"},
  };
  size_t at = 2;
  for (int row = 0; row < 6; ++row) {
    for (const Expected& cell : rowCells) {
      SCOPED_TRACE(lines[at]);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(lines[at], match, kCell));
      EXPECT_EQ(cell.kind, match[1]);
      EXPECT_EQ(cell.format, match[2]);
      EXPECT_EQ(std::to_string(row), match[3]);
      EXPECT_EQ(cell.column, match[4]);
      EXPECT_EQ(cell.value, match[5]);
      ++at;
      if (row == 0) {
        EXPECT_EQ("Opcode:  8 ", lines[at++]);
      }
    }
  }
  EXPECT_EQ(44u, at);
}

// A failure on the way to the disk, while writing, syncing or renaming the
// new sheet, ends the run with its error; the earlier sheet stays as it was
// and the new file is gone. Only a failure to sync the directory comes after
// the rename: the new sheet is in place then, whole.
TEST_F(TabbuildProgram, AFailureOnTheWayToTheDiskLeavesOneWholeSheet) {
  struct Case {
    const char* name;
    SessionOptions options;
    int status;
    const char* message;
    bool earlier;           // an earlier sheet is there
    bool replaced = false;  // the new sheet took its place before the failure
  };
  const Case cases[] = {
      // 512 bytes: a real limit of the system, hit inside the sheet.
      {"file size limit", After("set -o posix; ulimit -f 1"), 61, "Disk full", true},
      {"file size limit, no earlier sheet", After("set -o posix; ulimit -f 1"), 61, "Disk full",
       false},
      {"device error at byte 300", WithFaults({"TAB_FAULT_WRITE_AT=300:" + Errno(EIO)}), 57,
       "Device I/O error", true},
      {"full disk at byte 100", WithFaults({"TAB_FAULT_WRITE_AT=100:" + Errno(ENOSPC)}), 61,
       "Disk full", true},
      {"quota at byte 663", WithFaults({"TAB_FAULT_WRITE_AT=663:" + Errno(EDQUOT)}), 61,
       "Disk full", true},
      {"sync device error", WithFaults({"TAB_FAULT_FSYNC=" + Errno(EIO)}), 57,
       "Device I/O error", true},
      {"sync finds the disk full", WithFaults({"TAB_FAULT_FSYNC=" + Errno(ENOSPC)}), 61,
       "Disk full", true},
      {"rename refused", WithFaults({"TAB_FAULT_RENAME=" + Errno(EACCES)}), 75,
       "Path/File access error", true},
      {"directory sync device error", WithFaults({"TAB_FAULT_DIRSYNC=" + Errno(EIO)}), 57,
       "Device I/O error", true, /*replaced=*/true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(Sheet(), ignored);
    if (c.earlier) WriteHostFile(Sheet(), kEarlierSheet);
    EXPECT_EQ(ExitStatus::Exited(c.status), Run(c.options));
    EXPECT_TRUE(Reported(c.message));
    if (c.replaced) {
      EXPECT_EQ(SampleSheet(), ReadHostFile(Sheet()));
      EXPECT_EQ(kOnlyTheSheet, Names());
    } else if (c.earlier) {
      EXPECT_EQ(kEarlierSheet, ReadHostFile(Sheet()));
      EXPECT_EQ(kOnlyTheSheet, Names());
    } else {
      EXPECT_EQ(std::vector<std::string>{}, Names());
    }
  }
}

// A signal that ends the run while the new sheet is still on its way (a
// slow device) takes the new file with it; the earlier sheet stays.
TEST_F(TabbuildProgram, ASignalBeforeTheSheetIsInPlaceKeepsTheEarlierSheet) {
  WriteHostFile(Sheet(), kEarlierSheet);
  TerminalSession run;
  run.Start(WithFaults({"TAB_FAULT_FSYNC_WAIT=20000"}));
  // The whole new sheet is written and waits for the device.
  ASSERT_TRUE(run.WaitFor([&] {
    for (const std::string& name : Names()) {
      std::error_code gone;
      if (name != "TABSHEET.WKS" && fs::file_size(dir.path() / name, gone) == 664) return true;
    }
    return false;
  }));
  run.Kill(SIGTERM);
  EXPECT_EQ(ExitStatus::Exited(128 + SIGTERM), End(run));
  EXPECT_EQ(kEarlierSheet, ReadHostFile(Sheet()));
  EXPECT_EQ(kOnlyTheSheet, Names());
}

// A symbolic link named TABSHEET.WKS is replaced by the sheet; what it
// points to is never written, made or looked at.
TEST_F(TabbuildProgram, ASymbolicLinkIsReplacedAndItsTargetNeverWritten) {
  const fs::path victim = io.path() / "victim";
  const fs::path nowhere = io.path() / "nowhere";
  const fs::path directory = io.path() / "directory";
  fs::create_directory(directory);
  const struct {
    const char* name;
    fs::path target;
  } cases[] = {
      {"link to a file", victim},
      {"link to a read-only file", victim},
      {"link to nothing", nowhere},
      {"link to a directory", directory},
      {"link to /dev/full", "/dev/full"},
  };
  ASSERT_EQ(0, RunTabbuild());
  const std::string sheet = ReadHostFile(Sheet());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(victim, "the victim's own");
    fs::permissions(victim, c.name == std::string("link to a read-only file")
                                ? fs::perms::owner_read
                                : fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(Sheet());
    fs::create_symlink(c.target, Sheet());
    EXPECT_EQ(0, RunTabbuild());
    EXPECT_EQ(fs::file_type::regular, fs::symlink_status(Sheet()).type());
    if (fs::is_regular_file(fs::symlink_status(Sheet()))) {
      EXPECT_EQ(sheet, ReadHostFile(Sheet()));
    }
    EXPECT_EQ(kOnlyTheSheet, Names());
    EXPECT_EQ("the victim's own", ReadHostFile(victim));
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_TRUE(fs::is_empty(directory));
  }
}

// In a directory that others may write to, someone may plant a link named
// TABSHEET.WKS to a file of the user who runs tabbuild there. The link is
// not the user's to replace, and it is never followed: the run ends with
// error 75 and the user's file stays as it was.
TEST_F(TabbuildProgram, ALinkPlantedInASharedDirectoryIsNeverFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  // The user (nobody) owns a file that it may write, in a directory that it
  // can reach.
  ScratchDirectory home;
  fs::permissions(home.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const fs::path victim = home.path() / "budget.wk1";
  WriteHostFile(victim, "the user's own sheet");
  ASSERT_EQ(0, chown(victim.c_str(), 65534, 65534));
  // The shared directory is like /tmp; its owner planted the link.
  fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
  fs::create_symlink(victim, Sheet());
  EXPECT_EQ(75, RunTabbuild(/*asNobody=*/true));
  EXPECT_TRUE(Reported("Path/File access error"));
  EXPECT_EQ("the user's own sheet", ReadHostFile(victim));
  EXPECT_TRUE(fs::is_symlink(Sheet()));
  EXPECT_EQ(kOnlyTheSheet, Names());
}

// The sheet is TABSHEET.WKS exactly: files whose names differ only in case
// are someone else's and stay as they are.
TEST_F(TabbuildProgram, ANameThatDiffersOnlyInCaseIsNeverTouched) {
  WriteHostFile(dir / "Tabsheet.Wks", "mine");
  WriteHostFile(dir / "tabsheet.wks", "mine too");
  ASSERT_EQ(0, RunTabbuild());
  EXPECT_EQ(664u, fs::file_size(Sheet()));
  EXPECT_EQ("mine", ReadHostFile(dir / "Tabsheet.Wks"));
  EXPECT_EQ("mine too", ReadHostFile(dir / "tabsheet.wks"));
  EXPECT_EQ((std::vector<std::string>{"TABSHEET.WKS", "Tabsheet.Wks", "tabsheet.wks"}), Names());
}

// The new sheet is a new file: 0666 less the umask, whatever mode an
// earlier sheet had.
TEST_F(TabbuildProgram, TheSheetGetsThePermissionsOfANewFile) {
  const struct {
    const char* umask;
    std::optional<fs::perms> earlier;
    mode_t mode;
  } cases[] = {
      {"022", std::nullopt, 0644},
      {"027", std::nullopt, 0640},
      {"000", std::nullopt, 0666},
      {"022", fs::perms::owner_read | fs::perms::owner_write, 0644},
      {"077", fs::perms::all, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("umask ") + c.umask);
    std::error_code ignored;
    fs::remove(Sheet(), ignored);
    if (c.earlier) {
      WriteHostFile(Sheet(), kEarlierSheet);
      fs::permissions(Sheet(), *c.earlier);
    }
    EXPECT_EQ(ExitStatus::Exited(0), Run(After(std::string("umask ") + c.umask)));
    EXPECT_EQ(S_IFREG | c.mode, ModeOf(Sheet()));
    EXPECT_EQ(664u, fs::file_size(Sheet()));
  }
}

// A sheet without write permission is read-only for whoever runs tabbuild:
// the user of the tests, the superuser too, and another user. Root writes
// through file modes, so the other user is nobody (when the tests run as
// root), in a directory that it can search.
TEST_F(TabbuildProgram, AReadOnlySheetIsLeftUnchangedWhoeverRunsIt) {
  const struct {
    const char* name;
    bool asNobody;
    fs::perms directory;
  } cases[] = {
      {"the user of the tests", false, fs::perms::owner_all},
      {"nobody", true,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asNobody && geteuid() != 0) continue;  // needs root to run as another user
    std::error_code ignored;
    fs::remove(Sheet(), ignored);
    WriteHostFile(Sheet(), "an older sheet");
    fs::permissions(Sheet(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), c.directory);
    EXPECT_EQ(75, RunTabbuild(c.asNobody));
    EXPECT_EQ("an older sheet", ReadHostFile(Sheet()));
    EXPECT_TRUE(Reported("Path/File access error"));
    EXPECT_EQ(kOnlyTheSheet, Names());
  }
}

// A directory that its user may write and search but not read: the sheet
// is replaced, and the directory that cannot be opened to be synced is no
// failure once the new sheet is in place. As root the run is nobody's, in a
// directory of nobody's, since root reads every directory.
TEST_F(TabbuildProgram, ADirectoryThatCannotBeReadStillGetsTheSheet) {
  const bool asNobody = geteuid() == 0;
  WriteHostFile(Sheet(), kEarlierSheet);
  if (asNobody) {
    ASSERT_EQ(0, chown(dir.path().c_str(), 65534, 65534));
    ASSERT_EQ(0, chown(Sheet().c_str(), 65534, 65534));
  }
  fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_EQ(0, RunTabbuild(asNobody));
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(664u, fs::file_size(Sheet()));
  EXPECT_EQ(kOnlyTheSheet, Names());
}

// A sandbox that refuses the access check itself (as older container
// runtimes do): the permission bits decide, and a sheet that they let the
// user write is replaced as anywhere else.
TEST_F(TabbuildProgram, ASandboxThatRefusesTheAccessCheckLetsThePermissionBitsDecide) {
  const SessionOptions sandbox = WithFaults({"TAB_FAULT_FACCESSAT=" + Errno(EPERM)});
  WriteHostFile(Sheet(), kEarlierSheet);
  EXPECT_EQ(ExitStatus::Exited(0), Run(sandbox));
  EXPECT_EQ(664u, fs::file_size(Sheet()));
  fs::permissions(Sheet(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(ExitStatus::Exited(75), Run(sandbox));
  EXPECT_EQ(664u, fs::file_size(Sheet()));
  EXPECT_EQ(kOnlyTheSheet, Names());
}

// A directory where the user may not make a file cannot take a new sheet,
// and an earlier sheet there stays, even one the user may write.
TEST_F(TabbuildProgram, ADirectoryTheUserMayNotWriteKeepsItsSheet) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  WriteHostFile(Sheet(), "an older sheet");
  fs::permissions(Sheet(), fs::perms::all);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(75, RunTabbuild(/*asNobody=*/true));
  EXPECT_EQ("an older sheet", ReadHostFile(Sheet()));
  EXPECT_TRUE(Reported("Path/File access error"));
  EXPECT_EQ(kOnlyTheSheet, Names());
}

}  // namespace
