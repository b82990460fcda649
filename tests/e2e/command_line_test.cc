// The command line as a user meets it: --help, --version and wrong command
// lines of both programs, and tabscan FILE on the terminal and redirected,
// against what the same name typed at the prompt gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kVersion = TAB_VERSION;

std::string Hint(const std::string& program) {
  return "Try '" + program + " --help' for more information.\n";
}

class CommandLine : public ProgramSession {
 protected:
  // Runs a shell command line in the scratch directory, in a terminal of its
  // own; returns its exit status.
  int RunInTerminal(TerminalSession& run, const std::string& script) {
    run.Start(Shell(script));
    return End(run).code;
  }
};

// Help, the version and a wrong command line reply and end at once: nothing
// is written into the directory and not a byte reaches the terminal.
TEST_F(CommandLine, RepliesEndTheRunAndTouchNothing) {
  const struct {
    const char* program;
    std::string arguments;
    int status;
    std::string out;  // the start of standard output
    std::string err;
  } cases[] = {
      {TABSCAN_PATH, "--help", 0, "Usage: tabscan [--help] [--version] [FILE]\n", ""},
      {TABBUILD_PATH, "--help", 0, "Usage: tabbuild [--help] [--version]\n", ""},
      {TABSCAN_PATH, "TABSHEET.WKS --help", 0, "Usage: tabscan", ""},
      {TABSCAN_PATH, "--version", 0, "tabscan " + kVersion + "\n", ""},
      {TABBUILD_PATH, "--version", 0, "tabbuild " + kVersion + "\n", ""},
      {TABSCAN_PATH, "--bogus", 2, "", "tabscan: unknown option '--bogus'\n" + Hint("tabscan")},
      {TABSCAN_PATH, "-x TABSHEET.WKS", 2, "", "tabscan: unknown option '-x'\n" + Hint("tabscan")},
      {TABSCAN_PATH, "TABSHEET.WKS other", 2, "",
       "tabscan: extra operand 'other'\n" + Hint("tabscan")},
      {TABBUILD_PATH, "-h", 2, "", "tabbuild: unknown option '-h'\n" + Hint("tabbuild")},
      {TABBUILD_PATH, "TABSHEET.WKS", 2, "",
       "tabbuild: extra operand 'TABSHEET.WKS'\n" + Hint("tabbuild")},
  };
  WriteHostFile(dir / "TABSHEET.WKS", SmallSheet());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
    TerminalSession run;
    int status = RunInTerminal(run, "exec " + ShellQuoted(c.program) + " " + c.arguments +
                                        " > out 2> err");
    EXPECT_EQ(c.status, status);
    EXPECT_TRUE(Out().starts_with(c.out)) << Out();
    if (c.out.empty()) {
      EXPECT_EQ("", Out());
    }
    EXPECT_EQ(c.err, ReadHostFile(dir / "err"));
    EXPECT_EQ("", run.Received());
    EXPECT_EQ((std::vector<std::string>{"TABSHEET.WKS", "err", "out"}), EntryNames(dir.path()));
    EXPECT_EQ(SmallSheet(), ReadHostFile(dir / "TABSHEET.WKS"));
  }
}

TEST_F(CommandLine, HelpOnTheTerminalIsPlainText) {
  session.Start(Options({TABSCAN_PATH, "--help"}));
  ExpectEnd(0);
  EXPECT_EQ("Usage: tabscan [--help] [--version] [FILE]", session.Row(1));
  EXPECT_EQ(std::string::npos, session.Received().find('\x1b'));
}

// On the terminal a named file is shown as after the name typed at the
// prompt: the screen cleared, the pages with their pauses, Esc, the summary.
TEST_F(CommandLine, ANamedFileOnTheTerminalPagesAsTheTypedName) {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(50));
  session.Start(Options({TABSCAN_PATH, "SHEET.WKS"}));
  ASSERT_TRUE(WaitForPause());
  // No prompt: the first page holds 21 records.
  EXPECT_EQ("BOF:  Lotus 123 version 1.0 or 1A", session.Row(1));
  EXPECT_EQ("Blank:   127  Row = 20      Col = 0", session.Row(21));
  EXPECT_EQ("", session.Row(22));
  session.Type(key::F(1));
  ASSERT_TRUE(session.WaitForRow(1, "Blank:   127  Row = 21      Col = 0"));
  ASSERT_TRUE(WaitForPause());
  session.Type(key::kEsc);
  ASSERT_TRUE(session.WaitForText(RecordsProcessed(41)));
  ExpectCleanEnd();
  // The record before the pause is not counted; the summary's line end
  // scrolled the screen.
  EXPECT_EQ(RecordsProcessed(41), session.Row(kPauseRow));
  EXPECT_EQ(kPause, session.Row(kPauseRow - 1));
}

// Redirected, tabscan FILE writes exactly what `printf 'FILE\n' | tabscan`
// writes after its prompt line, with the same exit status, failures and
// their addresses included.
TEST_F(CommandLine, RedirectedANamedFileGivesTheBytesOfThePipedName) {
  WriteHostFile(dir / "SMALL.WKS", SmallSheet());
  WriteHostFile(dir / "OTHER.WKS", Bof(1031) + Eof());
  WriteHostFile(dir / "CUT.WKS", Bof() + Record(13, Cell(127, 0, 0)));
  fs::create_directory(dir / "DIR.WKS");
  ASSERT_EQ(0, RunWithoutTerminal(TABBUILD_PATH, {dir.path(), "/dev/null", "/dev/null"}));
  const struct {
    std::string name;
    int status;
  } cases[] = {
      {"TABSHEET.WKS", 0}, {"SMALL.WKS", 0},   {"OTHER.WKS", 0},     {"CUT.WKS", 62},
      {"NOSUCH.WKS", 53},  {"DIR.WKS", 75},    {"NODIR/A.WKS", 76},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalSession piped;
    EXPECT_EQ(c.status, RunInTerminal(piped, "printf '" + c.name + "\\n' | " +
                                                 ShellQuoted(TABSCAN_PATH) + " > out"));
    std::string typed = Out();
    TerminalSession named;
    EXPECT_EQ(c.status,
              RunInTerminal(named, "exec " + ShellQuoted(TABSCAN_PATH) + " " + c.name + " > out"));
    ASSERT_TRUE(typed.starts_with(kPrompt + "\r\n")) << typed;
    EXPECT_EQ(typed.substr(kPrompt.size() + 2), Out());
    // No key is read: the terminal gets nothing, not even the cleared screen.
    EXPECT_EQ("", named.Received());
  }
  TerminalSession run;
  RunInTerminal(run, ShellQuoted(TABSCAN_PATH) + " TABSHEET.WKS > out");
  EXPECT_EQ(SampleSheetListing(), kPrompt + "\r\n" + Out());
}

// The operand is a host path taken as given: its case, its bytes, commas and
// quotes stay; only "--" lets a name that starts with "-" through.
TEST_F(CommandLine, TheOperandIsAHostPathAsGiven) {
  const struct {
    std::string file;      // in the scratch directory
    std::string argument;  // as the shell passes it
    int status;
  } cases[] = {
      {"budget.wk1", "budget.wk1", 0},
      {"TABSHEET.WKS", "tabsheet.wks", 53},
      {"Q1, \"final\".wks", "'Q1, \"final\".wks'", 0},
      {"caf\xe9.wks", "$'caf\\xe9.wks'", 0},
      {"sub dir/x.wks", "'sub dir/x.wks'", 0},
      {"-", "-", 0},
      {"--help", "-- --help", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    fs::remove_all(dir / "sub dir");
    fs::create_directory(dir / "sub dir");
    WriteHostFile(dir / c.file, SmallSheet());
    TerminalSession run;
    EXPECT_EQ(c.status, RunInTerminal(run, "exec " + ShellQuoted(TABSCAN_PATH) + " " +
                                               c.argument + " > out"));
    if (c.status == 0) {
      EXPECT_TRUE(Out().ends_with(RecordsProcessed(3) + " \r\n")) << Out();
    }
    fs::remove(dir / c.file);
  }
  // An absolute path.
  WriteHostFile(dir / "ABS.WKS", SmallSheet());
  TerminalSession run;
  EXPECT_EQ(0, RunInTerminal(run, "cd / && exec " + ShellQuoted(TABSCAN_PATH) + " " +
                                      ShellQuoted(dir / "ABS.WKS") + " > " +
                                      ShellQuoted(dir / "out")));
  EXPECT_TRUE(Out().ends_with(RecordsProcessed(3) + " \r\n")) << Out();
}

}  // namespace
