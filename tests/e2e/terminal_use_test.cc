// Runs that leave the terminal alone, as a user meets them: batch and
// pipeline runs and a run that reads no key write nothing on the terminal
// and never change its mode (checked in the background, where either would
// stop the run); a name typed with the output redirected shows its dialogue;
// a dumb terminal gets no control sequence.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

// The control bytes of terminal output besides CR, LF, backspace and BEL.
std::string OtherControlBytes(const std::string& bytes) {
  std::string found;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 || b == 0x7f) && c != '\r' && c != '\n' && c != '\b' && c != '\a') {
      found += c;
    }
  }
  return found;
}

class TerminalUse : public ProgramSession {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, RunWithoutTerminal(TABBUILD_PATH, {dir.path(), "/dev/null", "/dev/null"}));
  }

  // The dump of TABSHEET.WKS as a redirected run writes it after the prompt.
  std::string SheetDump() const {
    std::string piped = SampleSheetListing();
    return piped.substr(kPrompt.size() + 2);
  }
};

struct BatchCase {
  const char* name;
  std::string script;  // {tabscan} and {tabbuild} stand for the programs
  bool dumps;          // out holds the dump of TABSHEET.WKS
};

std::string Expanded(std::string script) {
  for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{tabscan}", TABSCAN_PATH},
                                   {"{tabbuild}", TABBUILD_PATH}}) {
    for (size_t at; (at = script.find(mark)) != std::string::npos;) {
      script.replace(at, mark.size(), ShellQuoted(path));
    }
  }
  return script;
}

const BatchCase kBatchCases[] = {
    {"a piped name, output to a file", "printf 'TABSHEET.WKS\\n' | {tabscan} > out", true},
    {"a piped name into a pager", "printf 'TABSHEET.WKS\\n' | {tabscan} | cat > out", true},
    {"a named file, output to a file", "{tabscan} TABSHEET.WKS > out", true},
    {"a named file into a pager", "{tabscan} TABSHEET.WKS | cat > out", true},
    {"tabbuild on the terminal", "{tabbuild}", false},
    {"tabbuild with its output redirected", "{tabbuild} > out", false},
};

// In the foreground: not a byte reaches the terminal, and the output is
// what a run without a terminal gives.
TEST_F(TerminalUse, BatchRunsWriteNothingOnTheTerminal) {
  for (const BatchCase& c : kBatchCases) {
    SCOPED_TRACE(c.name);
    TerminalSession run;
    run.Start(Shell(Expanded(c.script) + "; exit ${PIPESTATUS[0]}"));
    EXPECT_EQ(ExitStatus::Exited(0), End(run));
    EXPECT_EQ("", run.Received());
    if (c.dumps) {
      std::string out = Out();
      // The piped name's dump has the prompt line before it.
      if (out.starts_with(kPrompt)) out.erase(0, kPrompt.size() + 2);
      EXPECT_EQ(SheetDump(), out);
    }
    EXPECT_EQ(664u, ReadHostFile(dir / "TABSHEET.WKS").size());
  }
}

// In the background with tostop, a write to the terminal or a change of its
// mode would stop the run with SIGTTOU (`tabbuild &` did).
TEST_F(TerminalUse, BatchRunsFinishInTheBackground) {
  for (const BatchCase& c : kBatchCases) {
    SCOPED_TRACE(c.name);
    TerminalSession run;
    // The shell's own messages go to the terminal; it has to stay in the
    // foreground to take tostop back.
    run.Start(Shell("stty tostop; set -m; (" + Expanded(c.script) +
                    ") 2>/dev/null & wait $!; status=$?; kill -KILL %1 2>/dev/null;"
                    " stty -tostop; exit $status"));
    EXPECT_EQ(ExitStatus::Exited(0), End(run));
  }
}

// tabscan > out typed at the terminal: the prompt and the typed name show on
// the terminal, and out holds what a piped name gives.
TEST_F(TerminalUse, ANameTypedWithTheOutputRedirectedShowsItsPrompt) {
  SessionOptions options = Tabscan();
  options.stdoutFile = dir / "out";
  session.Start(options);
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
  ASSERT_TRUE(WaitForCursor(1, kAfterPrompt));
  session.Type("TABSHEET.WKS\r");
  ExpectEnd(0);
  EXPECT_EQ(kPrompt + "TABSHEET.WKS", session.Row(1));
  EXPECT_EQ("", session.Row(2));
  EXPECT_EQ((ScreenPosition{2, 1}), session.Cursor());
  EXPECT_EQ(SampleSheetListing(), Out());
}

// Empty answers before the name list the sheets into out and move the
// terminal's cursor down; the walk still writes no pause line into out and
// waits for no key.
TEST_F(TerminalUse, AnswersTypedWithTheOutputRedirectedNeverMakeTheWalkPause) {
  SessionOptions options = Tabscan();
  options.stdoutFile = dir / "out";
  session.Start(options);
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
  for (int i = 0; i < 24; ++i) session.Type("\r");
  session.Type("TABSHEET.WKS\r");
  ExpectEnd(0);
  const std::string out = Out();
  EXPECT_EQ(std::string::npos, out.find(kPause)) << out;
  EXPECT_TRUE(out.ends_with(SheetDump())) << out;
}

// With TERM unset, empty or "dumb" the dialogue goes on line by line: the
// name typed and edited, the pages, a key and Esc at the pauses, and not a
// control sequence on the terminal.
TEST_F(TerminalUse, ADumbTerminalGetsTheDialogueWithoutControlSequences) {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(50));
  for (const char* term : {"TERM=dumb", "TERM=", "TERM"}) {
    SCOPED_TRACE(term);
    TerminalSession run;
    SessionOptions options = Tabscan();
    options.environment = {term};
    run.Start(options);
    ASSERT_TRUE(run.WaitForText(kPromptRow));
    run.Type("SHEEX");
    ASSERT_TRUE(run.WaitForText(kPrompt + "SHEEX"));
    run.Type(key::kBackspace);
    run.Type("T.WKS");
    ASSERT_TRUE(run.WaitForText(kPrompt + "SHEET.WKS"));
    run.Type("\r");
    ASSERT_TRUE(run.WaitFor([&] { return run.Received().find(kPause) != std::string::npos; }));
    run.Type(" ");
    ASSERT_TRUE(run.WaitFor([&] {
      return run.Received().find(kPause) != run.Received().rfind(kPause);
    }));
    run.Type(key::kEsc);
    ASSERT_TRUE(run.WaitForText(RecordsProcessed(40)));
    EXPECT_EQ(ExitStatus::Exited(0), End(run));
    const std::string& bytes = run.Received();
    EXPECT_EQ(std::string::npos, bytes.find('\x1b')) << testing::PrintToString(bytes);
    EXPECT_EQ("", OtherControlBytes(bytes)) << testing::PrintToString(bytes);
    EXPECT_NE(std::string::npos, bytes.find("BOF:  Lotus 123 version 1.0 or 1A\r\n"));
  }
}

}  // namespace
