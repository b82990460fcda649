#include "tests/e2e/program_session.h"

#include <utility>

SessionOptions ProgramSession::Options(std::vector<std::string> argv) const {
  SessionOptions options = CommandOptions(std::move(argv));
  options.workingDirectory = dir.path();
  return options;
}

SessionOptions ProgramSession::Shell(const std::string& script) const {
  return Options({"/bin/bash", "-c", script});
}

SessionOptions ProgramSession::WithInput(SessionOptions options, const std::string& bytes) const {
  WriteHostFile(dir / "in", bytes);
  options.stdinFile = dir / "in";
  return options;
}

void ProgramSession::StartAtThePrompt(int columns, int rows) {
  SessionOptions options = Tabscan();
  options.columns = columns;
  options.rows = rows;
  session.Start(options);
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
}

void ProgramSession::StartAtThePause() {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(30));
  StartAtThePrompt();
  session.Type("SHEET.WKS\r");
  ASSERT_TRUE(WaitForPause());
}

testing::AssertionResult ProgramSession::WaitForCursor(int row, int column) {
  return session.WaitFor([&] { return session.Cursor() == ScreenPosition{row, column}; });
}

void ProgramSession::AnswerKeyWait() {
  for (int i = 0; i < 40; ++i) {
    session.Type("x");
    if (session.WaitForExit(std::chrono::milliseconds(250))) return;
  }
}

ExitStatus ProgramSession::End(TerminalSession& run) {
  std::optional<ExitStatus> status = run.WaitForExit(endWait);
  EXPECT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(ModesMatch(run.InitialMode(), run.CurrentMode()));
  return status.value_or(ExitStatus{});
}

void ProgramSession::ExpectEnd(int status) {
  EXPECT_EQ(ExitStatus::Exited(status), End());
  EXPECT_TRUE(session.CursorVisible());
}

void ProgramSession::ExpectCleanEnd() {
  ExpectEnd(0);
  EXPECT_FALSE(session.AltScreen());
}
