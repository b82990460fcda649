// Run-time error reports as a user meets them: on the terminal at the
// cursor, with the key wait only when both standard handles are the
// terminal, and the terminal's mode restored after every end.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/terminal_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::regex kTabscanReport(
    "File not found in module TABSCAN  at address [0-9A-F]{4}:[0-9A-F]{4}");

class RunTimeError : public ::testing::Test {
 protected:
  SessionOptions Options(const char* program) {
    SessionOptions options = CommandOptions({program});
    options.workingDirectory = dir.path();
    return options;
  }
  void ExpectEnd(int status) {
    std::optional<ExitStatus> end = session.WaitForExit();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(ExitStatus::Exited(status), *end);
    EXPECT_TRUE(ModesMatch(session.InitialMode(), session.CurrentMode()));
    EXPECT_TRUE(session.CursorVisible());
  }

  ScratchDirectory dir;
  TerminalSession session;
};

TEST_F(RunTimeError, TabbuildReportsAtTheCursorAndWaitsForAKey) {
  // A directory where the sheet should go cannot be opened as a file.
  fs::create_directory(dir.path() / "TABSHEET.WKS");
  SessionOptions options = Options(TABBUILD_PATH);
  // The terminal already shows some lines, so the report's place comes from
  // where the terminal's cursor stands.
  options.argv = {"/bin/sh", "-c", "printf 'one\\ntwo\\n'; exec '" + std::string(TABBUILD_PATH) + "'"};
  session.Start(options);
  ASSERT_TRUE(session.WaitForRow(6, "Hit any key to return to system"));
  EXPECT_EQ("one", session.Row(1));
  EXPECT_EQ("two", session.Row(2));
  // The report's own line end leaves row 3 empty; the key wait's line end
  // leaves row 5 empty.
  EXPECT_EQ("", session.Row(3));
  EXPECT_TRUE(std::regex_match(
      session.Row(4),
      std::regex("Path/File access error in module TABBUILD at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << session.Row(4);
  EXPECT_EQ("", session.Row(5));
  // Keys typed during the pause before the wait are dropped; keep typing.
  for (int i = 0; i < 50 && !session.WaitForExit(std::chrono::milliseconds(100)); ++i) {
    session.Type("x");
  }
  ExpectEnd(75);
}

TEST_F(RunTimeError, RedirectedInputShowsTheReportWithoutKeyWait) {
  WriteHostFile(dir / "in", "nosuch.wks\n");
  SessionOptions options = Options(TABSCAN_PATH);
  options.stdinFile = dir / "in";
  session.Start(options);
  ASSERT_TRUE(session.WaitFor([&] { return std::regex_search(session.Screen(), kTabscanReport); }));
  ExpectEnd(53);
  EXPECT_EQ(std::string::npos, session.Screen().find("Hit any key"));
}

TEST_F(RunTimeError, RedirectedOutputGetsTheReportWithoutKeyWait) {
  SessionOptions options = Options(TABSCAN_PATH);
  options.stdoutFile = dir / "out";
  session.Start(options);
  // Keys typed before the program has the terminal in raw mode would be
  // translated by the terminal (Enter would arrive as a line feed).
  ASSERT_TRUE(session.WaitFor([&] { return (session.CurrentMode().c_lflag & ICANON) == 0; }));
  // The prompt goes to the file; the typed answer shows on the terminal.
  session.Type("nosuch.wks\r");
  ExpectEnd(53);
  EXPECT_EQ(std::string::npos, session.Screen().find("Hit any key"));
  EXPECT_TRUE(std::regex_search(ReadHostFile(dir / "out"), kTabscanReport));
  EXPECT_EQ("nosuch.wks", session.Row(1));
}

}  // namespace
