#include "tabscan/line_editor.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/frame/program_frame.h"
#include "tests/program_test.h"

namespace {

using namespace std::string_literals;

// What the terminal sends for the keys.
const std::string kLeft = "\x1b[D", kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[F",
                  kIns = "\x1b[2~", kDel = "\x1b[3~", kCtrlLeft = "\x1b[1;5D",
                  kCtrlRight = "\x1b[1;5C", kCtrlEnd = "\x1b[1;5F", kUp = "\x1b[A",
                  kDown = "\x1b[B", kF1 = "\x1bOP", kCtrlUp = "\x1b[1;5A", kShiftTab = "\x1b[Z";

class LineEditorTest : public ProgramTest {
 protected:
  void SetUp() override {
    Start();
    console().ClearScreen();
    console().WriteText("Name: ");
    editor.emplace(console());
  }

  // Acts on the keys one by one, each key going in on its own.
  void Keys(const std::string& bytes) {
    host.terminal.TypeKeys(bytes);
    while (!host.terminal.keys.empty()) editor->PressKey(console().ReadKey(), Where::current());
  }

  // Reads the line with the typed keys; each string arrives in one piece,
  // with a pause after it. Returns the exit status, -1 when Enter ended it.
  int Edit(const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) {
      host.terminal.TypeKeys(piece);
      host.terminal.Pause();
    }
    return Run([&] { editor->EditLine(Where::current()); });
  }

  int Bells() {
    console().Flush();
    const std::string& out = host.terminal.output;
    return static_cast<int>(std::count(out.begin(), out.end(), '\a'));
  }

  // Started after the prompt "Name: " on row 1.
  std::optional<LineEditor> editor;
};

struct KeyCase {
  const char* name;
  std::string keys;
  std::string text;
  int cursor;
  bool insertMode = false;
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class LineEditorKeyTest : public LineEditorTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(LineEditorKeyTest, EditsTheText) {
  const KeyCase& c = GetParam();
  Keys(c.keys);
  EXPECT_EQ(c.text, editor->Text());
  EXPECT_EQ(c.cursor, editor->cursor);
  EXPECT_EQ(c.insertMode, editor->insertMode);
  EXPECT_EQ('\0', editor->text[editor->length]);
  // The screen shows the prompt and the text, nothing after it.
  std::string row = "Name: " + c.text;
  row.erase(row.find_last_not_of(' ') + 1);
  EXPECT_EQ(row, screen().RowText(1));
  EXPECT_EQ(0, Bells());
}

const KeyCase kKeyCases[] = {
    {"Typing", "abc", "abc", 3},
    {"OverwriteInTheMiddle", "abc" + kLeft + kLeft + "X", "aXc", 2},
    {"InsertInTheMiddle", "abc" + kLeft + kLeft + kIns + "XY", "aXYbc", 3, true},
    {"CtrlRTogglesInsertTwice", "abc" + kLeft + "\x12\x12X", "abX", 3},
    {"CursorKeyEndsInsertMode", "abc" + kIns + kLeft + "X", "abX", 3},
    {"CtrlJEndsInsertMode", "abc" + kLeft + kIns + "\nX", "abX", 3},
    {"BackspaceDeletesBeforeTheCursor", "abcd" + kLeft + "\x7f", "abd", 2},
    {"BackspaceAtTheStartDeletesUnderTheCursor", "abc" + kHome + "\b", "bc", 0},
    {"BackspaceOnEmptyText", "\b", "", 0},
    {"DelDeletesUnderTheCursor", "abc" + kHome + kDel, "bc", 0},
    {"DelAtTheEndDoesNothing", "abc" + kDel, "abc", 3},
    {"CtrlUErasesAll", "abc" + kLeft + kIns + "\x15", "", 0},
    {"EscErasesAll", "abc" + kIns + "\x1b", "", 0},
    {"CtrlEDeletesToTheEnd", "abcdef" + kLeft + kLeft + kLeft + kIns + "\x05", "abc", 3},
    {"CtrlEndDeletesToTheEnd", "abcdef" + kHome + kRight + kCtrlEnd, "a", 1},
    {"LeftAtTheStart", "ab" + kHome + kLeft, "ab", 0},
    {"CtrlBracketMovesLeft", "ab\x1d", "ab", 1},
    {"RightMovesInTheText", "abc" + kHome + kRight, "abc", 1},
    {"RightAtTheEndAppendsABlank", "abc" + kRight + kRight, "abc  ", 5},
    {"CtrlBackslashMovesRight", "ab\x1c", "ab ", 3},
    {"HomeAndCtrlK", "abc" + kHome + "X" + kEnd + "\x0bY", "Ybc", 1},
    {"EndAndCtrlN", "abc" + kHome + kEnd + "d" + kHome + "\x0e" + "e", "abcde", 5},
    {"CtrlLeftToTheStartOfTheWord", "one, two three" + kCtrlLeft, "one, two three", 9},
    {"CtrlLeftTwice", "one, two three" + kCtrlLeft + kCtrlLeft, "one, two three", 5},
    {"CtrlBToTheStart", "one, two three\x02\x02\x02\x02", "one, two three", 0},
    {"CtrlRightToTheNextWord", "one, two three" + kHome + kCtrlRight, "one, two three", 5},
    {"CtrlFToTheEnd", "one, two three" + kHome + "\x06\x06\x06\x06", "one, two three", 14},
    {"TabAtTheStart", "\t", "        ", 8},
    {"TabAtIndexThree", "abc\t", "abc     ", 8},
    {"TabAtIndexSeven", "abcdefg\t", "abcdefg ", 8},
    {"TabOverwrites", "abcdefghij" + kHome + "\t", "        ij", 8},
    {"TabInserts", "ab" + kHome + kIns + "\t", "        ab", 8, true},
    {"ControlCodesAreText", "\x01\x04\x0f\x10\x11\x13\x16\x1a", "\x01\x04\x0f\x10\x11\x13\x16\x1a",
     8},
    {"HighCodesAreText", "\xe2\x96\x91", "\xb0", 1},  // U+2591, code 176
    {"IgnoredKeys", "ab" + kF1 + kCtrlUp + "c", "abc", 3},
};

INSTANTIATE_TEST_SUITE_P(Editor, LineEditorKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LineEditorTest, BellKeysChangeNothing) {
  Keys("ab" + kLeft + kIns);
  const std::string kAltA = "\x1b" "a", kF2 = "\x1bOQ", kShiftF1 = "\x1b[1;2P";
  Keys(kUp + kDown + kShiftTab + "\x07\x0c\x1e\x1f" + kAltA + kF2 + kShiftF1);
  EXPECT_EQ("ab", editor->Text());
  EXPECT_EQ(1, editor->cursor);
  EXPECT_TRUE(editor->insertMode);
  // Up, Down, Shift-Tab, the four control codes, Alt-A and Shift-F1; not F2.
  EXPECT_EQ(9, Bells());
}

TEST_F(LineEditorTest, ShortenedTextIsBlankedOnTheScreen) {
  Keys("abcdef" + kHome + kDel + kDel);
  EXPECT_EQ("Name: cdef", screen().RowText(1));
  Keys("\x15");
  EXPECT_EQ("Name:", screen().RowText(1));
  EXPECT_EQ(' ', screen().Cell(1, 7));
}

TEST_F(LineEditorTest, CursorStandsAtTheEditingPlaceWithTheShapeOfTheMode) {
  Keys("abcd" + kLeft + kLeft);
  editor->ShowCursor();
  EXPECT_EQ(1, screen().Cursor().row);
  EXPECT_EQ(9, screen().Cursor().column);
  Keys(kIns);
  editor->ShowCursor();
  console().Flush();
  // Underline (DECSCUSR 4) while overwriting, block (2) while inserting.
  size_t underline = host.terminal.output.find("\x1b[4 q");
  size_t block = host.terminal.output.find("\x1b[2 q");
  ASSERT_NE(std::string::npos, underline);
  ASSERT_NE(std::string::npos, block);
  EXPECT_LT(underline, block);
}

TEST_F(LineEditorTest, EnterEndsTheLineWithTheCursorHiddenAfterTheText) {
  EXPECT_EQ(-1, Edit({"abcd" + kLeft + kLeft + kIns, "X\r"}));
  EXPECT_EQ("abXcd", editor->Text());
  EXPECT_EQ(5, editor->cursor);
  EXPECT_FALSE(editor->insertMode);
  EXPECT_EQ(1, screen().Cursor().row);
  EXPECT_EQ(12, screen().Cursor().column);
  std::string out = host.terminal.output;
  EXPECT_LT(out.rfind("\x1b[2 q"), out.rfind("\x1b[?25l"));
  EXPECT_EQ(std::string::npos, out.find("\x1b[?25h", out.rfind("\x1b[?25l")));
}

TEST_F(LineEditorTest, TextRunsOverTheRowsAndScrollsTheTextArea) {
  console().ClearScreen();
  screen().SetCursor({24, 71});
  editor.emplace(console());
  long scrolls = screen().ScrollCount();
  // 10 characters fill row 24; the next 20 make the text area scroll.
  Keys("0123456789abcdefghijklmnopqrst");
  EXPECT_EQ(scrolls + 1, screen().ScrollCount());
  EXPECT_EQ(std::string(70, ' ') + "0123456789", screen().RowText(23));
  EXPECT_EQ("abcdefghijklmnopqrst", screen().RowText(24));
  // Inserting at the start moves every later character, across the row end.
  Keys(kHome + kIns + "<>");
  EXPECT_EQ(std::string(70, ' ') + "<>01234567", screen().RowText(23));
  EXPECT_EQ("89abcdefghijklmnopqrst", screen().RowText(24));
  editor->ShowCursor();
  EXPECT_EQ(23, screen().Cursor().row);
  EXPECT_EQ(73, screen().Cursor().column);
  // Deleting back to one row blanks the row below; no further scrolling.
  Keys(kCtrlEnd);
  EXPECT_EQ(std::string(70, ' ') + "<>", screen().RowText(23));
  EXPECT_EQ("", screen().RowText(24));
  EXPECT_EQ(scrolls + 1, screen().ScrollCount());
}

TEST_F(LineEditorTest, TextEndingInTheLastColumnLeavesThePendingWrap) {
  // 74 characters end in column 80: Enter leaves the cursor in the pending
  // wrap, so a line end goes to the next row without an empty row.
  EXPECT_EQ(-1, Edit({std::string(74, 'x') + "\r"}));
  EXPECT_EQ(1, screen().Cursor().row);
  EXPECT_EQ(81, screen().Cursor().column);
  console().WriteLineEnd();
  EXPECT_EQ(2, screen().Cursor().row);
}

TEST_F(LineEditorTest, TextBeyond255CharactersIsRefusedWithTheBell) {
  // One at a time: the 256th character is refused.
  std::vector<std::string> pieces(256, "x");
  pieces.push_back("\r");
  EXPECT_EQ(-1, Edit(pieces));
  EXPECT_EQ(255, editor->length);
  EXPECT_EQ(1, Bells());
  // Tab and Right at the end refuse too.
  editor->done = false;
  EXPECT_EQ(-1, Edit({"\t", kRight, "\r"}));
  EXPECT_EQ(255, editor->length);
  EXPECT_EQ(3, Bells());
}

TEST_F(LineEditorTest, TypedAheadCharactersGoInAsABatchOrNotAtAll) {
  // 250 characters typed ahead go in 16 at a time; a batch of 8 more would
  // pass 255 and is refused whole; 5 more fit.
  EXPECT_EQ(-1, Edit({std::string(250, 'a'), "bcdefghi", "12345\r"}));
  EXPECT_EQ(std::string(250, 'a') + "12345", editor->Text());
  EXPECT_EQ(1, Bells());
}

TEST_F(LineEditorTest, BatchGoesInBeforeTheEditingKeyAfterIt) {
  EXPECT_EQ(-1, Edit({"abc" + kHome + "xy\r"}));
  EXPECT_EQ("xyc", editor->Text());
}

TEST_F(LineEditorTest, CtrlTTogglesTheFunctionKeyLine) {
  Keys("ab\x14");
  EXPECT_EQ("1       2       3       4       5       6       7       8       9       10",
            screen().RowText(25));
  EXPECT_EQ("Name: ab", screen().RowText(1));
  EXPECT_EQ("ab", editor->Text());
  Keys("\x14");
  EXPECT_EQ("", screen().RowText(25));
  Keys("\x14");
  EXPECT_TRUE(screen().FunctionKeyLineOn());
  // Clearing the screen draws it again.
  console().ClearScreen();
  EXPECT_TRUE(screen().RowText(25).starts_with("1       2")) << ScreenText();
  screen().SetFunctionKeyLine(false);
}

TEST_F(LineEditorTest, CtrlCBreaksAfterTheText) {
  EXPECT_EQ(130, Edit({"abc" + kHome + "\x03"}));
  EXPECT_EQ("Name: abc*Break*", screen().RowText(1));
  EXPECT_EQ("Hit any key to return to system", screen().RowText(2));
}

TEST_F(LineEditorTest, CtrlBreakBreaks) {
  host.process.RaiseBreak();
  EXPECT_EQ(130, Edit({}));
  EXPECT_EQ("Name: *Break*", screen().RowText(1));
}

TEST_F(LineEditorTest, EndOfInputIsError62AfterTheText) {
  EXPECT_EQ(62, Edit({"abc" + kHome}));
  EXPECT_EQ("Name: abc", screen().RowText(1));
  EXPECT_NE(std::string::npos,
            ScreenText().find("\nInput past end of file in module TABSCAN  at address "))
      << ScreenText();
}

struct EditorResizeCase {
  const char* name;
  TerminalSize from;
  int promptRow;       // where "Name: " stands
  std::string before;  // typed before the window takes its new size
  TerminalSize to;
  std::string screen;  // the text area afterwards, with "!" typed after the resize
  ScreenPosition cursor;
};

// The window takes a new size while a line is edited: the text starts again
// where the prompt left it on the row the screen kept, is drawn afresh for
// the new width, and the editing goes on.
TEST_F(LineEditorTest, ANewWindowSizeMovesTheTextWithItsPrompt) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "0123456789";
  const EditorResizeCase cases[] = {
      {"narrower: the text wraps at the new width", {80, 25}, 1, letters, {20, 4},
       "Name: abcdefghijklmn\nopqrstuvwxyz!\n", {2, 14}},
      {"narrower than the prompt: the text starts on the next row", {80, 25}, 1, "abcdef",
       {4, 4}, "Name\nabcd\nef!", {3, 4}},
      {"wider: a wrapped text joins up", {20, 25}, 1, letters, {80, 4},
       "Name: " + letters + "!\n\n", {1, 34}},
      {"fewer rows keep the prompt's row", {80, 25}, 20, "abc", {80, 5}, "\n\n\nName: abc!",
       {4, 11}},
      {"a start that scrolled away stays above the top", {20, 5}, 1, digits, {40, 5},
       digits.substr(34, 40) + "\n" + digits.substr(74) + "!\n\n", {2, 8}},
  };
  for (const EditorResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    editor.reset();
    RenewHost();
    host.terminal.size = c.from;
    Start();
    console().ClearScreen();
    screen().SetCursor({c.promptRow, 1});
    console().WriteText("Name: ");
    editor.emplace(console());
    Keys(c.before);
    host.terminal.Resize(c.to);
    host.terminal.TypeKeys("!");
    editor->PressKey(console().ReadKey(), Where::current());
    editor->ShowCursor();
    EXPECT_EQ(ScreenText(c.to.rows - 1), c.screen);
    EXPECT_EQ(screen().Cursor().row, c.cursor.row);
    EXPECT_EQ(screen().Cursor().column, c.cursor.column);
    // Editing goes on in the new place: Home and an insert move the text on.
    Keys(kHome + kIns + "<\r");
    EXPECT_EQ("<" + c.before + "!", editor->Text());
  }
}

}  // namespace
