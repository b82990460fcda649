// The file-name prompt and the worksheet listing as a user meets them: the
// real tabscan in a pseudo-terminal, typed at like a keyboard, and redirected
// runs compared byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <vterm.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

// The function-key label line of an 80-column screen.
const std::string kKeyLine =
    "1       2       3       4       5       6       7       8       9       10";

const std::string kSmallSheetDump =
    "BOF:  Lotus 123 version 2.0, 2.1, or Symphony version 1.1\r\n"
    "Integer: 127  Row = 0       Col = 0        42 \r\n"
    "Opcode:  1 \r\n" +
    RecordsProcessed(3) + " \r\n";

class TabscanFront : public ProgramSession {
 protected:
  void SetUp() override { WriteHostFile(dir / "TABSHEET.WKS", SmallSheet()); }

  // Starts tabscan and waits for the prompt and the cursor after it.
  void StartTabscan() {
    StartAtThePrompt();
    ASSERT_TRUE(WaitForCursor(1, kAfterPrompt));
  }

  testing::AssertionResult WaitForShape(int shape) {
    return session.WaitFor(
        [&] { return session.CursorVisible() && session.CursorShape() == shape; });
  }

  // Opens the small sheet by the name typed and expects the normal end.
  void OpenAndEnd(const std::string& name) {
    session.Type(name + "\r");
    ASSERT_TRUE(session.WaitForText(RecordsProcessed(3)));
    ExpectEnd(0);
  }

  // tabscan with the name and a line end as standard input and standard
  // output into the file out; returns the exit status.
  int RunPiped(const std::string& name) { return RunRedirected(Tabscan(), name + "\n").code; }
};

// The directory line for the scratch directory: "C:" and its path with "\".
std::string DirectoryLine(const fs::path& path) {
  std::string line = "C:" + fs::canonical(path).string();
  for (char& c : line) {
    if (c == '/') c = '\\';
  }
  return line;
}

TEST_F(TabscanFront, EnterAloneListsTheWorksheetsAndALowerCaseNameOpensOne) {
  WriteHostFile(dir / "my_long_budget_name.wk1", SmallSheet());
  WriteHostFile(dir / "notes.txt", "");
  WriteHostFile(dir / ".hidden.wks", "");
  fs::create_directory(dir / "OLD.WK1");
  StartTabscan();
  EXPECT_TRUE(WaitForShape(VTERM_PROP_CURSORSHAPE_UNDERLINE));
  session.Type("\r");
  ASSERT_TRUE(session.WaitForRow(6, kPromptRow));
  EXPECT_EQ(DirectoryLine(dir.path()), session.Row(2));
  // The long entry ends past column 62, so its row ends after it; the
  // listing's own line end leaves an empty row.
  EXPECT_EQ("OLD     .WK1<DIR> TABSHEET.WKS      my_long_budget_name.wk1", session.Row(3));
  EXPECT_EQ("", session.Row(4));
  EXPECT_TRUE(std::regex_match(session.Row(5), std::regex(" [0-9]+ Bytes free"))) << session.Row(5);
  EXPECT_TRUE(WaitForCursor(6, kAfterPrompt));
  OpenAndEnd("tabsheet.wks");
  EXPECT_EQ(kPrompt + "tabsheet.wks", session.Row(6));
  EXPECT_EQ(RecordsProcessed(3), session.Row(10));
}

TEST_F(TabscanFront, EnterAloneWithoutWorksheetsIsError53) {
  fs::remove(dir / "TABSHEET.WKS");
  StartTabscan();
  session.Type("\r");
  ASSERT_TRUE(session.WaitForText(kHitAnyKey));
  EXPECT_EQ(DirectoryLine(dir.path()), session.Row(2));
  EXPECT_TRUE(session.WaitForText(ReportStart(kTabscanModule, "File not found")));
  AnswerKeyWait();
  ExpectEnd(53);
}

TEST_F(TabscanFront, InsertModeAndCursorKeys) {
  StartTabscan();
  session.Type("TABSEET.WKS");
  ASSERT_TRUE(WaitForCursor(1, kAfterPrompt + 11));
  session.Type(key::kHome);
  ASSERT_TRUE(WaitForCursor(1, kAfterPrompt));
  session.Type(std::string(key::kRight) + std::string(key::kRight) + std::string(key::kRight) +
               std::string(key::kRight) + std::string(key::kIns));
  ASSERT_TRUE(WaitForCursor(1, kAfterPrompt + 4));
  EXPECT_TRUE(WaitForShape(VTERM_PROP_CURSORSHAPE_BLOCK));
  session.Type("H");
  ASSERT_TRUE(session.WaitForRow(1, kPrompt + "TABSHEET.WKS"));
  EXPECT_TRUE(WaitForCursor(1, kAfterPrompt + 5));
  EXPECT_EQ(VTERM_PROP_CURSORSHAPE_BLOCK, session.CursorShape());
  // A cursor key ends insert mode.
  session.Type(key::kEnd);
  ASSERT_TRUE(WaitForCursor(1, kAfterPrompt + 12));
  EXPECT_TRUE(WaitForShape(VTERM_PROP_CURSORSHAPE_UNDERLINE));
  // Backspace and Del at the end: "TABSHEET.WK" and nothing more deleted.
  session.Type(std::string(key::kBackspace) + std::string(key::kDel));
  ASSERT_TRUE(session.WaitForRow(1, kPrompt + "TABSHEET.WK"));
  OpenAndEnd("S");
}

TEST_F(TabscanFront, The256thCharacterRingsTheBell) {
  StartTabscan();
  // 255 characters run over four rows: 46 after the prompt, 80, 80 and 49.
  session.Type(std::string(255, 'x'));
  ASSERT_TRUE(session.WaitForRow(4, std::string(49, 'x')));
  EXPECT_EQ(kPrompt + std::string(46, 'x'), session.Row(1));
  EXPECT_TRUE(WaitForCursor(4, 50));
  EXPECT_EQ(0, session.BellCount());
  session.Type("x");
  ASSERT_TRUE(session.WaitFor([&] { return session.BellCount() == 1; }));
  EXPECT_EQ(std::string(49, 'x'), session.Row(4));
  // Esc erases the whole text, every row of it.
  session.Type(key::kEsc);
  ASSERT_TRUE(session.WaitForRow(2, ""));
  EXPECT_EQ(kPromptRow, session.Row(1));
  EXPECT_EQ("", session.Row(4));
  EXPECT_TRUE(WaitForCursor(1, kAfterPrompt));
  OpenAndEnd("TABSHEET.WKS");
}

TEST_F(TabscanFront, CtrlTTogglesTheFunctionKeyLineAndTheEndRemovesIt) {
  StartTabscan();
  session.Type(key::Ctrl('T'));
  ASSERT_TRUE(session.WaitForRow(25, kKeyLine));
  EXPECT_TRUE(WaitForCursor(1, kAfterPrompt));
  session.Type(key::Ctrl('T'));
  ASSERT_TRUE(session.WaitForRow(25, ""));
  session.Type(key::Ctrl('T'));
  ASSERT_TRUE(session.WaitForRow(25, kKeyLine));
  OpenAndEnd("TABSHEET.WKS");
  EXPECT_EQ("", session.Row(25));
}

TEST_F(TabscanFront, CtrlCBreaksAfterTheTextWithTheKeyWait) {
  StartTabscan();
  session.Type("ab" + std::string(key::kHome));
  ASSERT_TRUE(WaitForCursor(1, kAfterPrompt));
  session.Type(key::Ctrl('C'));
  ASSERT_TRUE(session.WaitForRow(2, kHitAnyKey));
  EXPECT_EQ(kPrompt + "ab" + kBreak, session.Row(1));
  AnswerKeyWait();
  ExpectEnd(130);
}

TEST_F(TabscanFront, CtrlBreakBreaks) {
  StartTabscan();
  session.Type("ab");
  ASSERT_TRUE(session.WaitForRow(1, kPrompt + "ab"));
  session.Kill(SIGINT);
  ASSERT_TRUE(session.WaitForRow(2, kHitAnyKey));
  EXPECT_EQ(kPrompt + "ab" + kBreak, session.Row(1));
  AnswerKeyWait();
  ExpectEnd(130);
}

TEST_F(TabscanFront, PipedNameWithRedirectedOutput) {
  EXPECT_EQ(0, RunPiped("tabsheet.wks"));
  EXPECT_EQ(kPrompt + "\r\n" + kSmallSheetDump, Out());
}

// Outside a UTF-8 locale standard input carries the program's own
// characters byte for byte, the high ones too: 0x9A names the file whose
// host name holds that byte.
TEST_F(TabscanFront, PipedNameWithACodePage437Letter) {
  WriteHostFile(dir / "\x9a" "bersicht.wks", SmallSheet());
  SessionOptions options = WithInput(Tabscan(), "\x9a" "bersicht.wks\n");
  options.environment = {"LANG=C"};
  options.stdoutFile = "out";
  session.Start(options);
  ExpectEnd(0);
  EXPECT_EQ(kPrompt + "\r\n" + kSmallSheetDump, Out());
}

TEST_F(TabscanFront, PipedMissingNameIsError53AndCreatesNothing) {
  EXPECT_EQ(53, RunPiped("nosuch.wk1"));
  EXPECT_TRUE(HoldsReport(Out(), kPrompt + "\r\n", kTabscanModule, "File not found"));
  // Beside the sheet only the run's own input and output.
  EXPECT_EQ((std::vector<std::string>{"TABSHEET.WKS", "in", "out"}), EntryNames(dir.path()));
}

// --- Names reach the file they name ---

// A piped line longer than the editor holds is refused whole: no cut name
// (the first 240 characters and the last 12, as the editor's batches of 16
// would leave it, or the first 255) is opened in its place.
TEST_F(TabscanFront, PipedNameTooLongIsError64AndOpensNoCutName) {
  const std::string line = std::string(240, 'A') + std::string(48, 'B') + std::string(12, 'C');
  for (const std::string& cut : {line.substr(0, 240) + line.substr(288), line.substr(0, 255)}) {
    WriteHostFile(dir / cut, SmallSheet());
  }
  WriteHostFile(dir / "in", line + "\n");
  EXPECT_EQ(64, RunWithoutTerminal(TABSCAN_PATH, {dir.path(), dir / "in", dir / "out"}));
  EXPECT_TRUE(HoldsReport(Out(), kPrompt + "\r\n", kTabscanModule, "Bad file name"));
}

// On the terminal's screen, a piped line of 20,000 characters rings the
// bell once.
TEST_F(TabscanFront, PipedLineTooLongRingsTheBellOnce) {
  session.Start(WithInput(Tabscan(), std::string(20000, 'x') + "\n"));
  ASSERT_TRUE(session.WaitForText(ReportStart(kTabscanModule, "Bad file name")));
  ExpectEnd(64);
  EXPECT_EQ(1, session.BellCount());
}

// The name as typed is tried first as an exact host name, then the
// upper-cased name, then any case.
TEST_F(TabscanFront, TheNameAsTypedWinsOverTheUpperCasedOne) {
  WriteHostFile(dir / "tabsheet.wks", BlankSheet(3));
  WriteHostFile(dir / "Other.wks", BlankSheet(2));
  const struct {
    const char* name;
    long records;
  } cases[] = {{"tabsheet.wks", 5}, {"TABSHEET.WKS", 3}, {"TabSheet.wks", 3}, {"other.WKS", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(0, RunPiped(c.name));
    EXPECT_NE(std::string::npos, Out().find(RecordsProcessed(c.records) + " \r\n")) << Out();
  }
}

// Piped names are decoded from the locale's UTF-8 like typed keys; a
// character that code page 437 lacks cannot be refused on its own there, so
// the line is refused whole.
TEST_F(TabscanFront, PipedNamesAreDecodedFromUtf8) {
  WriteHostFile(dir / "\u00DCbersicht.wks", SmallSheet());
  WriteHostFile(dir / "\u20ACuro.wks", SmallSheet());
  EXPECT_EQ(0, RunPiped("\u00DCbersicht.wks"));
  EXPECT_EQ(kPrompt + "\r\n" + kSmallSheetDump, Out());
  EXPECT_EQ(64, RunPiped("\u20ACuro.wks"));
  EXPECT_TRUE(HoldsReport(Out(), kPrompt + "\r\n", kTabscanModule, "Bad file name"));
}

// The pictures that stand for control codes are no control keys: pasted or
// typed, a heart (3) does not break, a note (13) does not end the line and
// an inverse bullet (8) does not delete; each is refused with the bell.
TEST_F(TabscanFront, PicturesOfControlCodesAreRefusedWithTheBell) {
  StartTabscan();
  session.Type("ab\u2665\u266A\u25D8c");
  ASSERT_TRUE(session.WaitForRow(1, kPrompt + "abc"));
  EXPECT_TRUE(session.WaitFor([&] { return session.BellCount() == 3; }));
  session.Type(key::kEsc);
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
  OpenAndEnd("TABSHEET.WKS");
}

// A name piped with a CR LF line end: the LF goes with the line and does not
// turn the first page at the pause, where standard input then ends the run.
TEST_F(TabscanFront, PipedCrLfNameLeavesNoKeyForThePause) {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(30));
  session.Start(WithInput(Tabscan(), "SHEET.WKS\r\n"));
  ASSERT_TRUE(WaitForPause());
  ExpectEnd(0);
  EXPECT_EQ(kPause, session.Row(kPauseRow));
  EXPECT_EQ(std::string::npos, session.Screen().find("Number of Records")) << session.Screen();
}

// The listing hides no worksheet: a name that code page 437 cannot show is
// listed with "?" for what it lacks, in the order of its stored bytes.
TEST_F(TabscanFront, ListingShowsWhatTheCodePageLacksAsQuestionMarks) {
  WriteHostFile(dir / "\u20ACuro.wks", SmallSheet());
  EXPECT_EQ(62, RunPiped(""));
  std::vector<std::string> lines = OutputLines(Out());
  ASSERT_GE(lines.size(), 4u) << Out();
  EXPECT_EQ(kPrompt, lines[0]);
  EXPECT_EQ(DirectoryLine(dir.path()), lines[1]);
  EXPECT_EQ("TABSHEET.WKS      ?uro    .wks      ", lines[2]);
}

}  // namespace
