#include "tabbuild/sample_sheet.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/frame/program_frame.h"
#include "tests/program_test.h"
#include "tests/worksheet_fixture.h"

namespace {

constexpr char kSheetPath[] = "/work/TABSHEET.WKS";
constexpr char kEarlierSheet[] = "an earlier sheet";

// One line of the sample sheet's record tables.
struct TableRecord {
  int offset;
  int opcode;
  int length;
  std::string body;
};

// The sample sheet as its record tables lay it out, offset by offset: BOF
// and row 0 with the six column widths, rows 1 to 5 at 150 + 102 (r - 1),
// EOF at 660.
std::string ExpectedSheet() {
  const std::string label1 = std::string("'This is a Label") + '\0';
  const std::string label2 = std::string("'So's This") + '\0';
  std::vector<TableRecord> table = {
      {0, 0, 2, Le16(1028)},
      {6, 15, 22, Cell(127, 0, 0) + label1},
      {32, 8, 3, Le16(0) + Byte(16)},
      {39, 15, 16, Cell(127, 1, 0) + label2},
      {59, 8, 3, Le16(1) + Byte(12)},
      {66, 13, 7, Cell(127, 2, 0) + Le16(12345)},
      {77, 8, 3, Le16(2) + Byte(7)},
      {84, 14, 13, Cell(34, 3, 0) + Real(57.23)},
      {101, 8, 3, Le16(3) + Byte(9)},
      {108, 14, 13, Cell(5, 4, 0) + Real(12.3456789)},
      {125, 8, 3, Le16(4) + Byte(9)},
      {132, 13, 7, Cell(127, 6, 0) + Le16(99)},
      {143, 8, 3, Le16(6) + Byte(9)},
  };
  for (int r = 1; r <= 5; ++r) {
    int start = 150 + 102 * (r - 1);
    table.push_back({start + 0, 15, 22, Cell(127, 0, r) + label1});
    table.push_back({start + 26, 15, 16, Cell(127, 1, r) + label2});
    table.push_back({start + 46, 13, 7, Cell(127, 2, r) + Le16(12345)});
    table.push_back({start + 57, 14, 13, Cell(34, 3, r) + Real(57.23)});
    table.push_back({start + 74, 14, 13, Cell(5, 4, r) + Real(12.3456789)});
    table.push_back({start + 91, 13, 7, Cell(127, 6, r) + Le16(99)});
  }
  table.push_back({660, 1, 0, ""});

  std::string file;
  for (const TableRecord& record : table) {
    EXPECT_EQ(static_cast<size_t>(record.offset), file.size()) << "opcode " << record.opcode;
    EXPECT_EQ(static_cast<size_t>(record.length), record.body.size()) << "at " << record.offset;
    file += Le16(record.opcode) + Le16(record.length) + record.body;
  }
  EXPECT_EQ(44u, table.size());
  EXPECT_EQ(664u, file.size());
  return file;
}

// TABBUILD on the in-memory host with standard output redirected, so that an
// error report lands in host.streams.output.
class SampleSheetTest : public ProgramTest {
 protected:
  void SetUp() override { host.streams.outputIsTerminal = false; }

  // One program run from its start; returns the exit status.
  int RunTabbuild() {
    host.streams.output.clear();
    Start("TABBUILD");
    return Run([this] { TabbuildMain(channels()); });
  }

  std::string Sheet() const { return host.files.FileData(kSheetPath); }

  // The names in the working directory, sorted: a temporary file left
  // behind shows here.
  std::vector<std::string> Names() {
    std::vector<DirectoryEntry> entries;
    EXPECT_EQ(0, host.files.ReadDirectory("/work", &entries));
    std::vector<std::string> names;
    for (const DirectoryEntry& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

const std::vector<std::string> kOnlyTheSheet = {"TABSHEET.WKS"};

// The report line of a run-time error on the redirected route; location
// receives "XXXX:YYYY".
::testing::AssertionResult IsReport(const std::string& output, const std::string& message,
                                    std::string* location = nullptr) {
  static const std::regex kReport(
      "\r\n(.*) in module TABBUILD at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n");
  std::smatch match;
  if (!std::regex_match(output, match, kReport) || match[1] != message) {
    return ::testing::AssertionFailure() << "report is \"" << output << "\"";
  }
  if (location) *location = match[2];
  return ::testing::AssertionSuccess();
}

TEST_F(SampleSheetTest, WritesTheSampleSheetByteForByte) {
  EXPECT_EQ(0, RunTabbuild());
  EXPECT_EQ(ExpectedSheet(), Sheet());
  EXPECT_EQ("", host.streams.output);
  EXPECT_EQ("", host.terminal.output);
  EXPECT_EQ(0, host.files.OpenHandles());
  EXPECT_EQ(kOnlyTheSheet, Names());
  // On the device before the run ends: the file's bytes, and its name.
  EXPECT_TRUE(host.files.Synced(kSheetPath));
  EXPECT_TRUE(host.files.Synced("/work"));
}

TEST_F(SampleSheetTest, RewritingLeavesExactlyTheSameBytes) {
  const std::string expected = ExpectedSheet();
  struct Case {
    const char* name;
    std::string older;
  };
  const Case cases[] = {
      {"shorter", std::string(100, '\x55')},
      {"same size", std::string(664, '\x55')},
      {"longer", std::string(1000, '\x55')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.files.AddFile(kSheetPath, c.older);
    EXPECT_EQ(0, RunTabbuild());
    EXPECT_EQ(expected, Sheet());
    // A second run over its own output changes nothing.
    EXPECT_EQ(0, RunTabbuild());
    EXPECT_EQ(expected, Sheet());
  }
}

TEST_F(SampleSheetTest, ReadOnlySheetIsLeftUnchangedWithError75) {
  host.files.AddFile(kSheetPath, "an older sheet");
  host.files.MakeReadOnly(kSheetPath);
  EXPECT_EQ(75, RunTabbuild());
  EXPECT_EQ("an older sheet", Sheet());
  EXPECT_TRUE(IsReport(host.streams.output, "Path/File access error"));
  EXPECT_EQ(0, host.files.OpenHandles());
  EXPECT_EQ(kOnlyTheSheet, Names());
}

// What is no regular file keeps its name: nothing is replaced.
TEST_F(SampleSheetTest, DirectoryOrSpecialFileNamedLikeTheSheetIsError75) {
  const struct {
    const char* name;
    std::function<void(MemoryFiles&)> make;
    PathKind kind;
  } cases[] = {
      {"directory", [](MemoryFiles& f) { f.AddDirectory(kSheetPath); }, PathKind::Directory},
      {"FIFO", [](MemoryFiles& f) { f.AddSpecialFile(kSheetPath); }, PathKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenewHost();
    SetUp();
    c.make(host.files);
    EXPECT_EQ(75, RunTabbuild());
    EXPECT_TRUE(IsReport(host.streams.output, "Path/File access error"));
    PathStatus status;
    ASSERT_EQ(0, host.files.LinkStatus(kSheetPath, &status));
    EXPECT_EQ(c.kind, status.kind);
    EXPECT_EQ(kOnlyTheSheet, Names());
  }
}

// A directory where the user may not make a file cannot take a new sheet;
// an earlier sheet there stays as it is, also when the user may write it.
TEST_F(SampleSheetTest, ReadOnlyDirectoryIsError75AndKeepsTheEarlierSheet) {
  host.files.AddFile(kSheetPath, kEarlierSheet);
  host.files.MakeReadOnly("/work");
  EXPECT_EQ(75, RunTabbuild());
  EXPECT_EQ(kEarlierSheet, Sheet());
  EXPECT_TRUE(IsReport(host.streams.output, "Path/File access error"));
  EXPECT_EQ(kOnlyTheSheet, Names());
}

// The sheet is TABSHEET.WKS exactly: a symbolic link of that name is
// replaced and what it points to is never written; a name that differs
// only in case belongs to someone else.
TEST_F(SampleSheetTest, ReplacesALinkAndLeavesOtherNamesAlone) {
  const std::string expected = ExpectedSheet();
  const struct {
    const char* name;
    std::function<void(MemoryFiles&)> make;
    std::vector<std::string> names;
  } cases[] = {
      {"link to a file", [](MemoryFiles& f) { f.AddSymbolicLink(kSheetPath, "/elsewhere/VICTIM"); },
       kOnlyTheSheet},
      {"link to nowhere", [](MemoryFiles& f) { f.AddSymbolicLink(kSheetPath, "/elsewhere/NEW"); },
       kOnlyTheSheet},
      {"link to a directory", [](MemoryFiles& f) { f.AddSymbolicLink(kSheetPath, "/elsewhere"); },
       kOnlyTheSheet},
      {"lower case", [](MemoryFiles& f) { f.AddFile("/work/tabsheet.wks", "mine"); },
       {"TABSHEET.WKS", "tabsheet.wks"}},
      {"mixed case", [](MemoryFiles& f) { f.AddFile("/work/TabSheet.wks", "mine"); },
       {"TABSHEET.WKS", "TabSheet.wks"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenewHost();
    SetUp();
    host.files.AddFile("/elsewhere/VICTIM", "not the sheet's");
    c.make(host.files);
    EXPECT_EQ(0, RunTabbuild());
    PathStatus status;
    ASSERT_EQ(0, host.files.LinkStatus(kSheetPath, &status));
    EXPECT_EQ(PathKind::Regular, status.kind);
    EXPECT_EQ(expected, Sheet());
    EXPECT_EQ(c.names, Names());
    EXPECT_EQ("not the sheet's", host.files.FileData("/elsewhere/VICTIM"));
    EXPECT_FALSE(host.files.Exists("/elsewhere/NEW"));
    if (c.names.size() > 1) {
      EXPECT_EQ("mine", host.files.FileData("/work/" + c.names[1]));
    }
  }
}

TEST_F(SampleSheetTest, FullDiskLeavesNoSheetAndReportsError61) {
  // Room for part of the BOF record's length (the main flow's own write),
  // for part of the first NUMBER value (a write inside a cell writer), and
  // for all but the last byte of the EOF record.
  const int64_t spaces[] = {3, 100, 663};
  std::vector<std::string> locations;
  for (int64_t space : spaces) {
    SCOPED_TRACE(space);
    host.files.diskSpace = space;
    EXPECT_EQ(61, RunTabbuild());
    EXPECT_FALSE(host.files.Exists(kSheetPath));
    EXPECT_EQ(std::vector<std::string>{}, Names());
    std::string location;
    EXPECT_TRUE(IsReport(host.streams.output, "Disk full", &location));
    locations.push_back(location);
    EXPECT_EQ(0, host.files.OpenHandles());
    host.files.diskSpace = -1;
  }
  // The location names the code that made the failing write: the main flow
  // for the BOF and EOF records, the cell writer inside the rows.
  ASSERT_EQ(3u, locations.size());
  EXPECT_NE(locations[0].substr(0, 4), locations[1].substr(0, 4));
  EXPECT_EQ(locations[0].substr(0, 4), locations[2].substr(0, 4));
  EXPECT_NE(locations[0], locations[2]);
}

// Whichever write meets a fault, the run ends with that write's run-time
// error and never as a success, and the earlier sheet is as it was.
TEST_F(SampleSheetTest, AWriteFaultAtAnyByteEndsWithItsErrorAndKeepsTheEarlierSheet) {
  const std::string expected = ExpectedSheet();
  const struct {
    const char* name;
    int hostError;
    int error;
    const char* message;
  } kinds[] = {
      {"device error", EIO, 57, "Device I/O error"},
      {"disk full", ENOSPC, 61, "Disk full"},
      {"file too large", EFBIG, 61, "Disk full"},
  };
  for (const auto& kind : kinds) {
    for (size_t offset = 0; offset < expected.size() && !HasFailure(); ++offset) {
      SCOPED_TRACE(std::string(kind.name) + " at byte " + std::to_string(offset));
      host.files.AddFile(kSheetPath, kEarlierSheet);
      host.files.writeFaultOffset = static_cast<int64_t>(offset);
      host.files.writeFaultError = kind.hostError;
      EXPECT_EQ(kind.error, RunTabbuild());
      EXPECT_EQ(kEarlierSheet, Sheet());
      EXPECT_EQ(kOnlyTheSheet, Names());
      EXPECT_TRUE(IsReport(host.streams.output, kind.message));
      EXPECT_EQ(0, host.files.OpenHandles());
    }
  }
}

// The steps around the writes: looking at the old name, making the new
// file, syncing, closing and renaming it. A failure at any of them ends the
// run with its error, removes the new file and leaves the earlier sheet.
TEST_F(SampleSheetTest, AFailureAtAnyStepOfTheReplacementKeepsTheEarlierSheet) {
  const struct {
    const char* name;
    std::function<void(MemoryFiles&)> fail;
    int error;
    const char* message;
  } cases[] = {
      {"lookup refused", [](MemoryFiles& f) { f.FailPath(kSheetPath, EACCES); }, 75,
       "Path/File access error"},
      {"lookup device error", [](MemoryFiles& f) { f.FailPath(kSheetPath, EIO); }, 57,
       "Device I/O error"},
      {"create refused", [](MemoryFiles& f) { f.nextCreateError = EACCES; }, 75,
       "Path/File access error"},
      {"create on a full disk", [](MemoryFiles& f) { f.nextCreateError = ENOSPC; }, 67,
       "Too many files"},
      {"create on a read-only file system", [](MemoryFiles& f) { f.nextCreateError = EROFS; }, 70,
       "Permission denied"},
      {"sync device error", [](MemoryFiles& f) { f.nextSyncError = EIO; }, 57,
       "Device I/O error"},
      {"sync on a full disk", [](MemoryFiles& f) { f.nextSyncError = ENOSPC; }, 61, "Disk full"},
      {"sync over quota", [](MemoryFiles& f) { f.nextSyncError = EDQUOT; }, 61, "Disk full"},
      {"close device error", [](MemoryFiles& f) { f.nextCloseError = EIO; }, 57,
       "Device I/O error"},
      {"rename refused", [](MemoryFiles& f) { f.nextRenameError = EPERM; }, 75,
       "Path/File access error"},
      {"rename device error", [](MemoryFiles& f) { f.nextRenameError = EIO; }, 57,
       "Device I/O error"},
      {"rename on a read-only file system", [](MemoryFiles& f) { f.nextRenameError = EROFS; }, 70,
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.files.AddFile(kSheetPath, kEarlierSheet);
    c.fail(host.files);
    EXPECT_EQ(c.error, RunTabbuild());
    EXPECT_EQ(kEarlierSheet, Sheet());
    EXPECT_EQ(kOnlyTheSheet, Names());
    EXPECT_TRUE(IsReport(host.streams.output, c.message));
    EXPECT_EQ(0, host.files.OpenHandles());
    RenewHost();
    SetUp();
  }
}

// After the rename the new sheet is in place; a directory that then cannot
// be synced still ends the run with its error, since the new name may not
// survive a crash.
TEST_F(SampleSheetTest, AFailedDirectorySyncAfterTheRenameIsNoSuccess) {
  host.files.AddFile(kSheetPath, kEarlierSheet);
  host.files.nextDirectorySyncError = EIO;
  EXPECT_EQ(57, RunTabbuild());
  EXPECT_EQ(ExpectedSheet(), Sheet());
  EXPECT_EQ(kOnlyTheSheet, Names());
  EXPECT_TRUE(IsReport(host.streams.output, "Device I/O error"));
}

}  // namespace
