// Run-time error reports as a user meets them: on the terminal at the
// cursor, with the key wait only when both standard handles are the
// controlling terminal, and the terminal's mode restored after every end.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::regex kTabscanReport(ReportPattern(kTabscanModule, "File not found"));

using RunTimeError = ProgramSession;

TEST_F(RunTimeError, TabbuildReportsAtTheCursorAndWaitsForAKey) {
  // A directory where the sheet should go cannot be opened as a file.
  fs::create_directory(dir.path() / "TABSHEET.WKS");
  // The terminal already shows some lines, so the report's place comes from
  // where the terminal's cursor stands.
  session.Start(Shell("printf 'one\\ntwo\\n'; exec " + ShellQuoted(TABBUILD_PATH)));
  ASSERT_TRUE(session.WaitForRow(6, kHitAnyKey));
  EXPECT_EQ("one", session.Row(1));
  EXPECT_EQ("two", session.Row(2));
  // The report's own line end leaves row 3 empty; the key wait's line end
  // leaves row 5 empty.
  EXPECT_EQ("", session.Row(3));
  EXPECT_TRUE(std::regex_match(
      session.Row(4), std::regex(ReportPattern(kTabbuildModule, "Path/File access error"))))
      << session.Row(4);
  EXPECT_EQ("", session.Row(5));
  AnswerKeyWait();
  ExpectEnd(75);
}

TEST_F(RunTimeError, RedirectedInputShowsTheReportWithoutKeyWait) {
  session.Start(WithInput(Tabscan(), "nosuch.wks\n"));
  ASSERT_TRUE(session.WaitFor([&] { return std::regex_search(session.Screen(), kTabscanReport); }));
  ExpectEnd(53);
  EXPECT_EQ(std::string::npos, session.Screen().find(kHitAnyKeyStart));
}

TEST_F(RunTimeError, RedirectedOutputGetsTheReportWithoutKeyWait) {
  SessionOptions options = Tabscan();
  options.stdoutFile = dir / "out";
  session.Start(options);
  // Keys typed before the program has the terminal in raw mode would be
  // translated by the terminal (Enter would arrive as a line feed).
  ASSERT_TRUE(session.WaitFor([&] { return (session.CurrentMode().c_lflag & ICANON) == 0; }));
  // The prompt goes to the file and shows on the terminal with the typed
  // answer.
  session.Type("nosuch.wks\r");
  ExpectEnd(53);
  EXPECT_EQ(std::string::npos, session.Screen().find(kHitAnyKeyStart));
  EXPECT_TRUE(std::regex_search(Out(), kTabscanReport));
  EXPECT_EQ(kPrompt + "nosuch.wks", session.Row(1));
}

// A second terminal as standard output is no console: only the controlling
// terminal is. The prompt and the report go to it as redirected output does,
// the typed answer shows on the controlling terminal, and there is no key
// wait.
TEST_F(RunTimeError, AnotherTerminalAsStandardOutputIsNoConsole) {
  SpareTerminal other;
  SessionOptions options = Tabscan();
  options.stdoutFile = other.SlavePath();
  session.Start(options);
  ASSERT_TRUE(session.WaitFor([&] { return (session.CurrentMode().c_lflag & ICANON) == 0; }));
  session.Type("nosuch.wks\r");
  ExpectEnd(53);
  EXPECT_EQ(std::string::npos, session.Screen().find(kHitAnyKeyStart));
  EXPECT_EQ(kPrompt + "nosuch.wks", session.Row(1));
  EXPECT_TRUE(HoldsReport(other.Received(), kPrompt + "\r\n", kTabscanModule, "File not found"));
}

}  // namespace
