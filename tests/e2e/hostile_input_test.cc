// The real programs under hostile conditions: a standard output that fails
// (a closed pipe, a full device, a file size limit, a terminal that hung
// up), standard handles that end early or were closed, signals at the paging
// prompt and in line input, a terminal of a few cells, and names of files
// that are no regular files.
// Every run ends promptly, with its exit status, and with the terminal in
// the mode it started in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

// A run that should end at once gets this long.
constexpr std::chrono::seconds kPromptly(5);

// The redirected output of a run whose standard input ends before the line
// end: the prompt, then the report on a line of its own.
const std::string kInputPastEndOutput =
    kPrompt + RedirectedReportPattern(kTabscanModule, "Input past end of file");

class HostileInput : public ProgramSession {
 protected:
  HostileInput() { endWait = kPromptly; }

  // Runs tabscan with the bytes as standard input and standard output into
  // the file out; returns the exit status (-1 when it did not end at once).
  int Redirected(const std::string& input) { return RunRedirected(Tabscan(), input).code; }
};

// Output large enough to need many writes after the reader has gone.
constexpr int kLargeSheet = 20000;

// A reader that closes the pipe early ends the run quietly with 128 +
// SIGPIPE, as other tools do: nothing on standard error.
TEST_F(HostileInput, ClosedPipeWithTheNamePiped) {
  WriteHostFile(dir / "LARGE.WKS", BlankSheet(kLargeSheet));
  session.Start(Shell("printf 'LARGE.WKS\\n' | " + ShellQuoted(TABSCAN_PATH) +
                      " 2> err | head -c 10 > head.out; echo \"${PIPESTATUS[1]}\" > status"));
  ASSERT_EQ(ExitStatus::Exited(0), End());
  EXPECT_EQ("141\n", ReadHostFile(dir / "status"));
  EXPECT_EQ(kPrompt.substr(0, 10), ReadHostFile(dir / "head.out"));
  EXPECT_EQ("", ReadHostFile(dir / "err"));
}

TEST_F(HostileInput, ClosedPipeWithTheNameTyped) {
  WriteHostFile(dir / "LARGE.WKS", BlankSheet(kLargeSheet));
  session.Start(Shell(ShellQuoted(TABSCAN_PATH) +
                      " | head -c 10 > head.out; echo \"${PIPESTATUS[0]}\" > status"));
  // The prompt went to the pipe; the reader has taken 10 bytes and gone.
  ASSERT_TRUE(session.WaitFor([&] {
    std::error_code error;
    return fs::file_size(dir / "head.out", error) == 10;
  }));
  session.Type("LARGE.WKS\r");
  // End checks that the terminal's mode is restored.
  ASSERT_EQ(ExitStatus::Exited(0), End());
  EXPECT_EQ("141\n", ReadHostFile(dir / "status"));
  EXPECT_EQ(kPrompt.substr(0, 10), ReadHostFile(dir / "head.out"));
  // The name was typed on the screen, after the prompt shown there too; no
  // report and no key wait followed.
  EXPECT_EQ(kPrompt + "LARGE.WKS", session.Row(1));
  EXPECT_EQ("", session.Row(2));
  EXPECT_EQ(std::string::npos, session.Screen().find(kHitAnyKeyStart));
}

// A standard output that refuses the bytes (a full device, a file size
// limit, a terminal that hung up, a pipe whose reader has gone before the
// first write) ends the run with its run-time error, reported on standard
// error, or quietly for the pipe.
TEST_F(HostileInput, FailingStandardOutputEndsTheRun) {
  WriteHostFile(dir / "LARGE.WKS", BlankSheet(kLargeSheet));
  WriteHostFile(dir / "in", "LARGE.WKS\n");
  const std::string diskFull = RedirectedReportPattern(kTabscanModule, "Disk full");
  const struct {
    const char* name;
    FailingOutput failing;
    const char* stdoutFile;
    int status;
    std::string error;  // the pattern of standard error
  } cases[] = {
      {"full device", FailingOutput::None, "/dev/full", 61, diskFull},
      {"hung-up terminal", FailingOutput::HungUpTerminal, "", 57,
       RedirectedReportPattern(kTabscanModule, "Device I/O error")},
      {"closed pipe", FailingOutput::ClosedPipe, "", 141, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options{dir.path(), dir / "in", c.stdoutFile};
    options.failingOutput = c.failing;
    options.stderrFile = dir / "err";
    EXPECT_EQ(c.status, RunWithoutTerminal(TABSCAN_PATH, options));
    std::string error = ReadHostFile(dir / "err");
    EXPECT_TRUE(std::regex_match(error, std::regex(c.error))) << error;
  }
  // With a file size limit, a file takes nothing; standard error is the
  // terminal.
  TerminalSession run;
  run.Start(Shell("ulimit -f 0; exec " + ShellQuoted(TABSCAN_PATH) + " < in > out"));
  EXPECT_TRUE(run.WaitForText(ReportStart(kTabscanModule, "Disk full")));
  EXPECT_EQ(ExitStatus::Exited(61), End(run));
  EXPECT_EQ("", Out());
}

// Keys typed at the terminal and standard output on a full device: the
// prompt cannot be written, so the run ends before the first key with the
// report on the terminal's standard error, without a key wait, and with the
// terminal restored.
TEST_F(HostileInput, StandardOutputOnAFullDeviceWithTheKeysTyped) {
  SessionOptions options = Tabscan();
  options.stdoutFile = "/dev/full";
  session.Start(options);
  ASSERT_TRUE(session.WaitForText(ReportStart(kTabscanModule, "Disk full")));
  ExpectEnd(61);
  EXPECT_EQ(std::string::npos, session.Screen().find(kHitAnyKeyStart));
}

TEST_F(HostileInput, StandardInputEndingBeforeTheLineEndIsError62) {
  for (std::string input : {"", "TABSH"}) {
    SCOPED_TRACE("input \"" + input + "\"");
    EXPECT_EQ(62, Redirected(input));
    std::string out = Out();
    // The line never ended: the report's own line end follows the prompt.
    EXPECT_TRUE(std::regex_match(out, std::regex(kInputPastEndOutput))) << out;
  }
}

TEST_F(HostileInput, StandardInputEndingEarlyWithTheScreenHasNoKeyWait) {
  session.Start(WithInput(Tabscan(), "TABSH"));
  ASSERT_TRUE(session.WaitForText(ReportStart(kTabscanModule, "Input past end of file")));
  ExpectEnd(62);
  EXPECT_EQ(std::string::npos, session.Screen().find(kHitAnyKeyStart));
}

// Standard handles closed by the caller: standard input reads as empty and
// standard output takes everything, with or without a controlling terminal
// (setsid runs the program without one).
TEST_F(HostileInput, ClosedStandardHandles) {
  const std::string tabscan = ShellQuoted(TABSCAN_PATH);
  const struct {
    const char* name;
    std::string command;
    bool outputToFile;
  } cases[] = {
      {"input", "exec " + tabscan + " <&- > out", true},
      {"input without a terminal", "exec setsid -w " + tabscan + " <&- > out", true},
      {"input and output without a terminal", "exec setsid -w " + tabscan + " <&- >&-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(dir / "out", "");
    TerminalSession run;
    run.Start(Shell(c.command));
    EXPECT_EQ(ExitStatus::Exited(62), End(run));
    std::string out = Out();
    if (c.outputToFile) {
      EXPECT_TRUE(std::regex_match(out, std::regex(kInputPastEndOutput))) << out;
    } else {
      EXPECT_EQ("", out);
    }
  }
}

// A file size limit: writes beyond it fail as on a full disk, and the run
// ends with its report instead of being killed.
TEST_F(HostileInput, FileSizeLimit) {
  // The report goes to the screen, since a file could not take it either;
  // with standard input redirected there is no key wait.
  session.Start(Shell("ulimit -f 0; exec " + ShellQuoted(TABBUILD_PATH) + " < /dev/null"));
  EXPECT_TRUE(session.WaitForText(ReportStart(kTabbuildModule, "Disk full")));
  EXPECT_EQ(ExitStatus::Exited(61), End());
  // The sheet that could not be written whole is not there at all.
  EXPECT_FALSE(fs::exists(dir / "TABSHEET.WKS"));
}

// A terminal of a few cells: the dump of a sheet whose labels hold tabs
// still ends, on every size the terminal may report.
TEST_F(HostileInput, TinyTerminal) {
  std::string sheet = Bof() + Record(15, Cell(127, 0, 0) + "'\tA\t\tB" + '\0');
  WriteHostFile(dir / "SHEET.WKS", sheet + BlankSheet(30).substr(6));
  for (auto [columns, rows] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{8, 2}}) {
    SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
    SessionOptions options = WithInput(Tabscan(), "SHEET.WKS\n");
    options.columns = columns;
    options.rows = rows;
    TerminalSession run;
    run.Start(options);
    EXPECT_EQ(ExitStatus::Exited(0), End(run));
  }
}

struct SignalCase {
  const char* name;
  int signal;
  bool atThePause;  // else in line input
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class HostileSignal : public HostileInput, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(HostileSignal, EndsTheRunAndRestoresTheTerminal) {
  const SignalCase& c = GetParam();
  if (c.atThePause) {
    StartAtThePause();
  } else {
    StartAtThePrompt();
    session.Type("ab");
    ASSERT_TRUE(session.WaitForRow(1, kPrompt + "ab"));
  }
  session.Kill(c.signal);
  ExpectEnd(128 + c.signal);
}

// SIGTERM at the pause is a test of the dump's own.
const SignalCase kSignalCases[] = {
    {"TermInLineInput", SIGTERM, false}, {"HangUpInLineInput", SIGHUP, false},
    {"QuitInLineInput", SIGQUIT, false}, {"HangUpAtThePause", SIGHUP, true},
    {"QuitAtThePause", SIGQUIT, true},   {"AlarmInLineInput", SIGALRM, false},
    {"User1AtThePause", SIGUSR1, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, HostileSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A signal that the caller set to be ignored (nohup, a background job)
// stays ignored: the run goes on.
TEST_F(HostileInput, SignalIgnoredByTheCallerStaysIgnored) {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(3));
  session.Start(Shell("trap '' USR1 HUP TERM QUIT INT; exec " + ShellQuoted(TABSCAN_PATH)));
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
  for (int signal : {SIGUSR1, SIGHUP, SIGTERM, SIGQUIT, SIGINT}) session.Kill(signal);
  EXPECT_FALSE(session.WaitForExit(std::chrono::milliseconds(300)).has_value());
  session.Type("SHEET.WKS\r");
  ASSERT_TRUE(session.WaitForText(RecordsProcessed(5)));
  ExpectEnd(0);
}

TEST_F(HostileInput, InterruptAtThePauseIsIgnored) {
  StartAtThePause();
  session.Kill(SIGINT);
  EXPECT_FALSE(session.WaitForExit(std::chrono::milliseconds(300)).has_value());
  EXPECT_EQ(kPause, session.Row(kPauseRow));
  session.Type(" ");
  ASSERT_TRUE(session.WaitForText(RecordsProcessed(32)));
  EXPECT_EQ(ExitStatus::Exited(0), End());
}

TEST_F(HostileInput, InterruptInLineInputWithOutputRedirected) {
  SessionOptions options = Tabscan();
  options.stdoutFile = "out";
  session.Start(options);
  // The prompt goes to the file, once the program waits for keys; the typed
  // text shows on the screen.
  ASSERT_TRUE(session.WaitFor([&] { return Out() == kPrompt; }));
  session.Type("ab");
  ASSERT_TRUE(session.WaitForText("ab"));
  session.Kill(SIGINT);
  // No key wait: standard output is no console.
  EXPECT_EQ(ExitStatus::Exited(130), End());
  EXPECT_EQ(kPrompt + kBreak, Out());
}

// Names that are no regular files: opened, none of them may block or be read
// for ever.
struct NotRegularCase {
  const char* name;
  const char* path;  // as typed
};
void PrintTo(const NotRegularCase& c, std::ostream* out) { *out << c.name; }

class NotRegularFile : public HostileInput, public ::testing::WithParamInterface<NotRegularCase> {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "SUBDIR.WKS");
    ASSERT_EQ(0, mkfifo((dir / "FIFO.WKS").c_str(), 0644));
    fs::create_symlink("/dev/zero", dir / "ZERO.WKS");
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = dir / "SOCKET.WKS";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(0, bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address));
  }
  void TearDown() override {
    if (socket_ >= 0) close(socket_);
  }
  int socket_ = -1;
};

TEST_P(NotRegularFile, IsError75AtOnce) {
  const NotRegularCase& c = GetParam();
  EXPECT_EQ(75, Redirected(std::string(c.path) + "\n"));
  EXPECT_TRUE(HoldsReport(Out(), kPrompt + "\r\n", kTabscanModule, "Path/File access error"));
}

const NotRegularCase kNotRegularCases[] = {
    {"Directory", "subdir.wks"}, {"Fifo", "fifo.wks"},           {"Socket", "socket.wks"},
    {"DevZero", "/dev/zero"},    {"DevUrandom", "/dev/urandom"}, {"LinkToDevZero", "zero.wks"},
};

INSTANTIATE_TEST_SUITE_P(Names, NotRegularFile, ::testing::ValuesIn(kNotRegularCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(HostileInput, NotRegularFileTypedAtThePromptShowsTheReportAndTheKeyWait) {
  StartAtThePrompt();
  session.Type("/dev/urandom\r");
  ASSERT_TRUE(session.WaitForText(kHitAnyKey, kPromptly));
  EXPECT_TRUE(session.WaitForText(ReportStart(kTabscanModule, "Path/File access error")));
  AnswerKeyWait();
  ExpectEnd(75);
}

TEST_F(HostileInput, TabbuildRefusesASheetThatIsNoRegularFile) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      // A symbolic link is replaced instead (tabbuild_test.cc).
      {"fifo", [](const fs::path& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0644)); }},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory where;
    c.make(where.path() / "TABSHEET.WKS");
    SessionOptions options = Tabbuild();
    options.workingDirectory = where.path();
    options.stdoutFile = dir / "out";
    TerminalSession run;
    run.Start(options);
    EXPECT_EQ(ExitStatus::Exited(75), End(run));
    EXPECT_TRUE(HoldsReport(Out(), "", kTabbuildModule, "Path/File access error"));
    // It stays what it was, and no other file is left beside it.
    EXPECT_FALSE(fs::is_regular_file(where.path() / "TABSHEET.WKS"));
    EXPECT_EQ(std::vector<std::string>{"TABSHEET.WKS"}, EntryNames(where.path()));
  }
}

// tabbuild writes to standard output only its report: when standard output
// refuses it, the report goes to standard error and the run keeps the
// status of its error, whatever the failure.
TEST_F(HostileInput, TabbuildReportsOnStandardErrorWhenStandardOutputFails) {
  fs::create_directory(dir / "TABSHEET.WKS");
  const std::string report = RedirectedReportPattern(kTabbuildModule, "Path/File access error");
  const struct {
    const char* name;
    FailingOutput failing;
    const char* stdoutFile;
  } cases[] = {
      {"full device", FailingOutput::None, "/dev/full"},
      {"hung-up terminal", FailingOutput::HungUpTerminal, ""},
      {"closed pipe", FailingOutput::ClosedPipe, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options{dir.path(), "/dev/null", c.stdoutFile};
    options.failingOutput = c.failing;
    options.stderrFile = dir / "err";
    EXPECT_EQ(75, RunWithoutTerminal(TABBUILD_PATH, options));
    std::string error = ReadHostFile(dir / "err");
    EXPECT_TRUE(std::regex_match(error, std::regex(report))) << error;
  }
}

}  // namespace
