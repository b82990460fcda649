#include "runtime/console/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "runtime/frame/program_frame.h"
#include "tests/program_test.h"

namespace {

using namespace std::string_literals;

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The bytes of terminal output that are not part of a control sequence the
// renderer itself writes (cursor moves, erasing, scrolling region, cursor
// shape and visibility, colours, the position request). Printed text must
// never add any other control byte.
std::string WithoutRendererSequences(const std::string& bytes) {
  static const std::regex kSequence(
      "\x1b\\[(\\d+;\\d+H|0m|\\?25[lh]|\\d q|2K|H|2J|\\d+;\\d+r|r|6n)");
  return std::regex_replace(bytes, kSequence, "");
}

std::string ControlBytes(const std::string& bytes) {
  std::string found;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) found += c;
  }
  return found;
}

class ConsoleTest : public ProgramTest {
 protected:
  // The in-memory host as it was made, for the next case of a table. Its
  // parts refer to one another, so it cannot be assigned; it is made anew in
  // its place, where the started program's references still find it.
  // A fresh terminal of w x r whose screen has been cleared, so the cursor
  // stands on row 1, column 1.
  void StartScreen(int w = 80, int r = 25) {
    RenewHost();
    host.terminal.size = {w, r};
    Start();
    console().ClearScreen();
  }
  // The same with standard output redirected to a file.
  void StartRedirected(int w = 80) {
    RenewHost();
    host.terminal.size = {w, 25};
    host.streams.outputIsTerminal = false;
    Start();
  }
  std::string Stdout() {
    console().Flush();
    return host.streams.output;
  }
};

// --- The character writer on the screen ---

struct ControlCase {
  const char* name;
  int width;
  ScreenPosition start;
  std::string text;
  std::string screen;  // rows 1..5, trailing blanks removed
  ScreenPosition cursor;
  long scrolls = 0;
};

// A 5-row screen: the text area is rows 1..4, and row 5 holds "R5", which no
// control code may touch.
TEST_F(ConsoleTest, ControlCodesOnTheScreen) {
  const ControlCase cases[] = {
      {"glyph codes are printable and wrap at W", 20, {1, 1},
       "\x01\x02\x03\x04\x05\x06\x08\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b",
       "\x01\x02\x03\x04\x05\x06\x08\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\n"
       "\x1b\n\n\nR5",
       {2, 2}},
      {"8 shows a glyph and does not move back", 20, {1, 1}, "AB\bC", "AB\bC\n\n\n\nR5", {1, 5}},
      {"7 rings and does not move", 20, {1, 1}, "AB\aC", "ABC\n\n\n\nR5", {1, 4}},
      {"9 from column 1", 20, {1, 1}, "\tX", "        X\n\n\n\nR5", {1, 10}},
      {"9 from column 8 writes one space", 20, {1, 1}, "1234567\tX", "1234567 X\n\n\n\nR5",
       {1, 10}},
      {"9 in column 9 goes to 17", 20, {1, 1}, "12345678\tX",
       "12345678        X\n\n\n\nR5", {1, 18}},
      {"9 ending at W + 1 leaves no empty row", 16, {1, 1}, "123456789012345\tX",
       "123456789012345\nX\n\n\nR5", {2, 2}},
      {"9 on a screen narrower than 8 ends at the row's end", 5, {1, 1}, "AB\tX",
       "AB\nX\n\n\nR5", {2, 2}},
      {"10 and 13 end the line", 20, {1, 1}, "AB\rCD\nEF", "AB\nCD\nEF\n\nR5", {3, 3}},
      {"CR LF gives two line ends", 20, {1, 1}, "A\r\nB", "A\n\nB\n\nR5", {3, 2}},
      {"line end on row R-1 scrolls", 20, {4, 1}, "A\nB", "\n\nA\nB\nR5", {4, 2}, 1},
      {"11 homes", 20, {3, 5}, "\vX", "X\n\n\n\nR5", {1, 2}},
      {"12 blanks the text area, not row R", 20, {1, 1}, "ABC\r\nDEF\fX", "X\n\n\n\nR5",
       {1, 2}},
      {"28 moves right", 20, {1, 1}, "A\x1c\x1c" "B", "A  B\n\n\n\nR5", {1, 5}},
      {"28 in column W goes to the next row", 20, {2, 20}, "\x1cX", "\n\nX\n\nR5", {3, 2}},
      {"28 in column W of row R-1 stays", 20, {4, 20}, "\x1cX",
       "\n\n\n" + Repeat(' ', 19) + "X\nR5", {4, 21}},
      {"28 in the pending wrap of row R-1 goes back to column W", 20, {4, 21}, "\x1cX",
       "\n\n\n" + Repeat(' ', 19) + "X\nR5", {4, 21}},
      {"29 moves left", 20, {1, 1}, "AB\x1dX", "AX\n\n\n\nR5", {1, 3}},
      {"29 in column 1 goes to column W of the row above", 20, {2, 1}, "\x1dX",
       Repeat(' ', 19) + "X\n\n\n\nR5", {1, 21}},
      {"29 in row 1, column 1 stays", 20, {1, 1}, "\x1dX", "X\n\n\n\nR5", {1, 2}},
      {"30 moves up", 20, {3, 4}, "\x1eX", "\n   X\n\n\nR5", {2, 5}},
      {"30 on row 1 stays", 20, {1, 4}, "\x1eX", "   X\n\n\n\nR5", {1, 5}},
      {"31 moves down", 20, {2, 4}, "\x1fX", "\n\n   X\n\nR5", {3, 5}},
      {"31 on row R-1 stays and never scrolls", 20, {4, 4}, "\x1fX", "\n\n\n   X\nR5", {4, 5}},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScreen(c.width, 5);
    screen().PutCells(5, 1, "R5");
    screen().SetCursor(c.start);
    long scrollsBefore = screen().ScrollCount();
    console().WriteText(c.text);
    console().Flush();
    EXPECT_EQ(ScreenText(), c.screen);
    ScreenPosition at = screen().Cursor();
    EXPECT_EQ(at.row, c.cursor.row);
    EXPECT_EQ(at.column, c.cursor.column);
    EXPECT_EQ(screen().ScrollCount() - scrollsBefore, c.scrolls);
    EXPECT_EQ(std::count(host.terminal.output.begin(), host.terminal.output.end(), '\a'),
              std::count(c.text.begin(), c.text.end(), '\a'));
  }
}

TEST_F(ConsoleTest, ExactlyWCharactersThenLineEndLeaveNoEmptyRow) {
  StartScreen(20, 5);
  console().PrintString(Repeat('a', 20), PrintMode::EndLine);
  console().PrintString("b", PrintMode::EndLine);
  EXPECT_EQ(ScreenText(3), Repeat('a', 20) + "\nb\n");
  EXPECT_EQ(console().CursorRow(), 3);
}

TEST_F(ConsoleTest, CursorRowInThePendingWrapState) {
  StartScreen();
  screen().SetCursor({5, 1});
  console().PrintString(Repeat('x', 80), PrintMode::Continue);
  EXPECT_EQ(screen().Cursor().column, 81);
  EXPECT_EQ(console().CursorRow(), 6);

  // On row R-1 and on row R the next character goes to row R-1.
  for (int row : {24, 25}) {
    SCOPED_TRACE(row);
    screen().SetCursor({row, 81});
    EXPECT_EQ(console().CursorRow(), 24);
  }
}

TEST_F(ConsoleTest, ScrollingKeepsTheCursorOnRowRMinus1AndLeavesRowRAlone) {
  StartScreen(20, 5);
  screen().PutCells(5, 1, "R5");
  for (int i = 1; i <= 10; ++i) {
    console().PrintString("L" + std::to_string(i), PrintMode::EndLine);
    EXPECT_LE(console().CursorRow(), 4) << "after line " << i;
  }
  EXPECT_EQ(ScreenText(), "L8\nL9\nL10\n\nR5");
  EXPECT_EQ(screen().ScrollCount(), 7);
  EXPECT_EQ(console().CursorRow(), 4);
}

// --- Print items, the fit rule and print zones on both routes ---

struct PrintCase {
  const char* name;
  std::function<void(Console&)> print;
  std::string stdoutBytes;
  std::string screen;  // rows 1..3
  int usedOnScreen;    // LineUsed afterwards
  int usedOnStdout;
  int width = 80;
};

TEST_F(ConsoleTest, FitRuleAndPrintZonesOnBothRoutes) {
  using M = PrintMode;
  const std::string a70 = Repeat('A', 70), a80 = Repeat('A', 80);
  const PrintCase cases[] = {
      {"W - u = L fits",
       [](Console& out) {
         out.PrintString(Repeat('A', 70), M::Continue);
         out.PrintString(Repeat('B', 10), M::Continue);
       },
       a70 + Repeat('B', 10), a70 + Repeat('B', 10) + "\n\n", 80, 80},
      {"W - u = L - 1 takes a line end first",
       [](Console& out) {
         out.PrintString(Repeat('A', 71), M::Continue);
         out.PrintString(Repeat('B', 10), M::Continue);
       },
       Repeat('A', 71) + "\r\n" + Repeat('B', 10), Repeat('A', 71) + "\n" + Repeat('B', 10) + "\n",
       10, 10},
      {"a long item at column 1 gets no line end and wraps",
       [](Console& out) { out.PrintString(Repeat('A', 90), M::Continue); }, Repeat('A', 90),
       a80 + "\n" + Repeat('A', 10) + "\n", 10, 90},
      {"u beyond W takes a line end",
       [](Console& out) {
         out.PrintString(Repeat('A', 90), M::Continue);
         out.PrintString("B", M::Continue);
       },
       Repeat('A', 90) + "\r\nB", a80 + "\n" + Repeat('A', 10) + "B\n", 11, 1},
      {"NextZone with u = 55 writes one space",
       [](Console& out) { out.PrintString(Repeat('A', 55), M::NextZone); }, Repeat('A', 55) + " ",
       Repeat('A', 55) + "\n\n", 56, 56},
      {"NextZone with u = 56 ends the line",
       [](Console& out) { out.PrintString(Repeat('A', 56), M::NextZone); },
       Repeat('A', 56) + "\r\n", Repeat('A', 56) + "\n\n", 0, 0},
      {"NextZone with u = 14 writes 14 spaces",
       [](Console& out) { out.PrintString(Repeat('A', 14), M::NextZone); },
       Repeat('A', 14) + Repeat(' ', 14), Repeat('A', 14) + "\n\n", 28, 28},
      {"NextZone leaving exactly one whole zone writes spaces (W = 42)",
       [](Console& out) { out.PrintString(Repeat('A', 20), M::NextZone); },
       Repeat('A', 20) + Repeat(' ', 8), Repeat('A', 20) + "\n\n", 28, 28, 42},
      {"NextZone leaving less than a whole zone ends the line (W = 42)",
       [](Console& out) { out.PrintString(Repeat('A', 28), M::NextZone); },
       Repeat('A', 28) + "\r\n", Repeat('A', 28) + "\n\n", 0, 0, 42},
      {"NextZone in the pending wrap state ends the line once",
       [](Console& out) { out.PrintString(Repeat('A', 80), M::NextZone); },
       a80 + "\r\n", a80 + "\n\n", 0, 0},
      {"a 2-character string, then 7 with NextZone",
       [](Console& out) {
         out.PrintString("ab", M::Continue);
         out.PrintInteger(7, M::NextZone);
         out.PrintString("X", M::Continue);
       },
       "ab 7          X", "ab 7          X\n\n", 15, 15},
      {"integer 5 with EndLine", [](Console& out) { out.PrintInteger(5, M::EndLine); },
       " 5 \r\n", " 5\n\n", 0, 0},
      {"empty strings with EndLine give empty rows",
       [](Console& out) {
         out.PrintString("", M::EndLine);
         out.PrintString("", M::EndLine);
         out.PrintString("x", M::Continue);
       },
       "\r\n\r\nx", "\n\nx", 1, 1},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScreen(c.width);
    c.print(console());
    console().Flush();
    EXPECT_EQ(ScreenText(3), c.screen);
    EXPECT_EQ(console().LineUsed(), c.usedOnScreen);
    EXPECT_EQ(host.streams.output, "");

    StartRedirected(c.width);
    c.print(console());
    EXPECT_EQ(Stdout(), c.stdoutBytes);
    EXPECT_EQ(console().LineUsed(), c.usedOnStdout);
  }
}

// Redirected output laid out for the widest terminal, and an item longer
// than any line: the zones follow the same rule wherever the line stands.
TEST_F(ConsoleTest, PrintZonesOnTheWidestLines) {
  StartRedirected(255);
  console().PrintString(Repeat('A', 200), PrintMode::NextZone);  // 10 spaces to 210
  console().PrintString("BBB", PrintMode::NextZone);             // 11 spaces to 224
  console().PrintString(Repeat('C', 20), PrintMode::NextZone);   // 244: no whole zone left
  console().PrintString(Repeat('D', 300), PrintMode::NextZone);  // past the line: its end
  EXPECT_EQ(Stdout(), Repeat('A', 200) + Repeat(' ', 10) + "BBB" + Repeat(' ', 11) +
                          Repeat('C', 20) + "\r\n" + Repeat('D', 300) + "\r\n");
  EXPECT_EQ(console().LineUsed(), 0);
}

// Standard output is collected in blocks; text that does not fit in what
// is left of one still moves the column on by its length.
TEST_F(ConsoleTest, TextAcrossTheEndOfAnOutputBlockKeepsTheColumn) {
  StartRedirected();
  const std::string nearlyABlock(OutputStream::kBlockSize - 5, 'x');
  console().PrintString(nearlyABlock, PrintMode::EndLine);  // 3 bytes left
  console().PrintString("0123456789", PrintMode::NextZone);
  console().PrintString("Z", PrintMode::Continue);
  EXPECT_EQ(console().LineUsed(), 15);
  const std::string out = Stdout();
  ASSERT_EQ(out.size(), nearlyABlock.size() + 17);
  EXPECT_EQ(out.substr(nearlyABlock.size()), "\r\n0123456789    Z");
}

struct StdoutCase {
  std::string text;
  std::string bytes;
  int used;  // output column - 1 afterwards
};

TEST_F(ConsoleTest, ControlCodesOnTheStandardOutputRoute) {
  const StdoutCase cases[] = {
      {"ab\0c"s, "abc", 3},
      {"\a", "\a", 1},
      {"\b\x1b[2J\x1c\x1f", "\b\x1b[2J\x1c\x1f", 7},
      {"\t", "\t", 8},
      {"abc\t", "abc\t", 8},
      {"12345678\t", "12345678\t", 16},
      {"abc\v", "abc\v", 0},
      {"abc\f", "abc\f", 0},
      {"ab\rc", "ab\r\nc", 1},
      {"ab\nc", "ab\r\nc", 1},
      {"a\r\nb", "a\r\n\r\nb", 1},
      // Text is looked at eight bytes at a time: codes at any place in it,
      // and low codes that are no control here, beside ones that are.
      {"abcdefghij\rk", "abcdefghij\r\nk", 1},
      {"0123456789abcdef\0g"s, "0123456789abcdefg", 17},
      {"abcdefgh\x01\x08\x0e\xff", "abcdefgh\x01\x08\x0e\xff", 12},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x7f\x80\xfe\xff\x1f\x20\x09",
       "\x01\x02\x03\x04\x05\x06\x07\x08\x0e\x0f\x7f\x80\xfe\xff\x1f\x20\x09", 24},
  };
  for (const StdoutCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    StartRedirected();
    console().PrintString(c.text, PrintMode::Continue);
    EXPECT_EQ(Stdout(), c.bytes);
    EXPECT_EQ(console().LineUsed(), c.used);
    // Nothing printed reaches the screen or the terminal.
    EXPECT_EQ(ScreenText(), Repeat('\n', 24));
    EXPECT_EQ(host.terminal.output.find('\a'), std::string::npos);
  }
}

TEST_F(ConsoleTest, TheStandardOutputRouteLeavesTheScreenCursorAlone) {
  StartRedirected(20);
  console().PrintString("abc", PrintMode::Continue);
  console().ClearScreen();
  for (int i = 0; i < 40; ++i) console().PrintString("line", PrintMode::EndLine);
  EXPECT_EQ(console().CursorRow(), 1);
  EXPECT_EQ(screen().ScrollCount(), 0);
  // ClearScreen keeps the output column: "abc" + "line" is still one line.
  EXPECT_EQ(Stdout().substr(0, 9), "abcline\r\n");
}

// --- ClearScreen and the function-key label line ---

TEST_F(ConsoleTest, ClearScreenBlanksRowROrRedrawsTheLabelLine) {
  StartScreen(40, 6);
  screen().PutCells(6, 1, "old");
  console().PrintString("text", PrintMode::EndLine);
  console().ClearScreen();
  EXPECT_EQ(ScreenText(), "\n\n\n\n\n");
  EXPECT_EQ(console().CursorRow(), 1);

  const std::string labels = "1       2       3       4       5";
  screen().SetFunctionKeyLine(true);
  EXPECT_EQ(screen().RowText(6), labels);
  console().PrintString("text", PrintMode::EndLine);
  console().ClearScreen();
  EXPECT_EQ(ScreenText(), "\n\n\n\n\n" + labels);
  EXPECT_EQ(screen().Cursor().row, 1);
  EXPECT_EQ(screen().Cursor().column, 1);

  screen().Restore();
  EXPECT_EQ(screen().RowText(6), "");
  EXPECT_FALSE(screen().FunctionKeyLineOn());
}

TEST_F(ConsoleTest, TheEndRemovesTheLabelLineAndRestoresTheTerminal) {
  StartScreen(80, 25);
  screen().SetFunctionKeyLine(true);
  console().PrintString("done", PrintMode::EndLine);
  EXPECT_TRUE(host.terminal.rawMode);
  EXPECT_EQ(Run([] { EndProgram(); }), 0);
  EXPECT_EQ(screen().RowText(25), "");
  EXPECT_EQ(screen().RowText(1), "done");
  EXPECT_FALSE(host.terminal.rawMode);
  EXPECT_EQ(host.terminal.rawModeEntries, 1);
  // The cursor is shown again with the terminal's default shape.
  EXPECT_NE(host.terminal.output.rfind("\x1b[0 q\x1b[?25h"), std::string::npos);

  // Also when the program only showed the cursor.
  RenewHost();
  Start();
  screen().SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(Run([] { EndProgram(); }), 0);
  EXPECT_NE(host.terminal.output.find("\x1b[4 q\x1b[?25h\x1b[0 q\x1b[?25h"), std::string::npos)
      << testing::PrintToString(host.terminal.output);
}

// --- PollKey ---

struct PollCase {
  const char* name;
  std::vector<std::string> typed;  // a pause comes between two pieces
  std::vector<std::string> results;
};

TEST_F(ConsoleTest, PollKeyOnTheKeyboard) {
  const PollCase cases[] = {
      {"no key", {}, {""}},
      {"a character", {"a"}, {"a", ""}},
      {"Esc alone", {"\x1b", ""}, {"\x1b", ""}},
      {"Enter, Backspace (127), Ctrl-C", {"\r\x7f\x03"}, {"\r", "\b", "\x03", ""}},
      {"F1", {"\x1bOP"}, {"\0\x3b"s, ""}},
      {"Ctrl-End", {"\x1b[1;5F"}, {"\0\x75"s}},
      {"F12 with Shift", {"\x1b[24;2~"}, {"\0\x88"s}},
      {"Ctrl-Up is no key", {"\x1b[1;5Ax"}, {"", "x"}},
      {"an unknown sequence is swallowed", {"\x1b[99~x"}, {"", "x", ""}},
      {"a character the code page lacks", {"\xe4\xb8\x80x"}, {"", "x"}},
      {"a UTF-8 character becomes its code page 437 code", {"\xc3\xa9"}, {"\x82"}},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScreen();
    for (size_t i = 0; i < c.typed.size(); ++i) {
      if (i > 0) host.terminal.Pause();
      host.terminal.TypeKeys(c.typed[i]);
    }
    host.terminal.readTimeouts.clear();
    for (const std::string& expected : c.results) EXPECT_EQ(console().PollKey(), expected);
    // PollKey never waits for a key.
    for (int t : host.terminal.readTimeouts) EXPECT_NE(t, kWaitForever);
  }
}

TEST_F(ConsoleTest, PollKeyDropsCtrlBreak) {
  StartScreen();
  host.terminal.TypeKeys("x");
  host.process.RaiseBreak();
  EXPECT_EQ(console().PollKey(), "");
  EXPECT_FALSE(host.process.TakeBreak());
  EXPECT_EQ(console().PollKey(), "x");
}

TEST_F(ConsoleTest, PollKeyRefusedCharacterRingsTheBell) {
  StartScreen();
  console().Flush();
  host.terminal.output.clear();
  host.terminal.TypeKeys("\xe4\xb8\x80");
  EXPECT_EQ(console().PollKey(), "");
  console().Flush();
  EXPECT_EQ(host.terminal.output, "\a");
}

TEST_F(ConsoleTest, PollKeyOnStandardInputGivesEveryByteThenEndsTheProgram) {
  host.streams.inputIsTerminal = false;
  host.streams.FeedInput("a\x1bOP\r\n\x7f"s + '\0');
  Start();
  const std::vector<std::string> expected = {"a", "\x1b", "O", "P", "\r", "\n", "\x7f", "\0"s};
  std::vector<std::string> got;
  int status = Run([&] {
    for (int i = 0; i < 20; ++i) {
      std::optional<std::string> key = console().PollKey();
      if (!key) EndProgram();  // the end of standard input ends the program
      got.push_back(*key);
    }
  });
  EXPECT_EQ(got, expected);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(host.terminal.rawModeEntries, 0);
  EXPECT_EQ(host.streams.output, "");
}

// --- What the user sees while a key is awaited ---

// The handles of an in-memory host, passed through; every read notes what
// had reached the terminal and standard output by then.
class SeenAtEachRead final : public Terminal, public StandardStreams {
 public:
  explicit SeenAtEachRead(MemoryHost& host) : host_(host) {}

  std::vector<std::string> seen;

  bool Exists() override { return host_.terminal.Exists(); }
  TerminalSize Size() override { return host_.terminal.Size(); }
  bool AddressesCursor() override { return host_.terminal.AddressesCursor(); }
  void EnterRawMode() override { host_.terminal.EnterRawMode(); }
  void RestoreMode() override { host_.terminal.RestoreMode(); }
  void Write(std::string_view bytes) override { host_.terminal.Write(bytes); }
  int ReadByte(int timeoutMs) override {
    Note();
    return host_.terminal.ReadByte(timeoutMs);
  }
  TerminalEvents TakeEvents() override { return host_.terminal.TakeEvents(); }
  bool InputIsTerminal() override { return host_.streams.InputIsTerminal(); }
  bool OutputIsTerminal() override { return host_.streams.OutputIsTerminal(); }
  int ReadInputByte(int timeoutMs) override {
    Note();
    return host_.streams.ReadInputByte(timeoutMs);
  }
  int WriteOutput(std::string_view bytes) override { return host_.streams.WriteOutput(bytes); }
  int WriteError(std::string_view bytes) override { return host_.streams.WriteError(bytes); }

 private:
  void Note() { seen.push_back(host_.terminal.output + host_.streams.output); }
  MemoryHost& host_;
};

TEST(ConsoleKeyWaitTest, WhatWasPrintedIsShownBeforeEveryRead) {
  const struct {
    const char* name;
    bool keyboard;
    bool screen;
    std::function<void(Console&)> wait;
  } cases[] = {
      {"PollKey, keyboard, screen", true, true, [](Console& c) { c.PollKey(); }},
      {"PollKey, keyboard, standard output", true, false, [](Console& c) { c.PollKey(); }},
      {"PollKey, standard input, screen", false, true, [](Console& c) { c.PollKey(); }},
      {"PollKey, standard input, standard output", false, false,
       [](Console& c) { c.PollKey(); }},
      {"WaitForKeyInput, keyboard, screen", true, true,
       [](Console& c) { c.WaitForKeyInput(); }},
      {"ReadKey, keyboard, screen", true, true, [](Console& c) { c.ReadKey(); }},
      {"ReadKey, standard input, standard output", false, false,
       [](Console& c) { c.ReadKey(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryHost host;
    host.streams.inputIsTerminal = c.keyboard;
    host.streams.outputIsTerminal = c.screen;
    SeenAtEachRead handles(host);
    Console console(Host{handles, handles, host.files, host.files, host.process});
    console.ClearScreen();
    console.PrintString("Press a key", PrintMode::Continue);
    c.wait(console);
    ASSERT_FALSE(handles.seen.empty());
    for (const std::string& seen : handles.seen) {
      EXPECT_NE(seen.find("Press a key"), std::string::npos) << seen;
    }
  }
}

// --- The start position ---

TEST_F(ConsoleTest, TheStartPositionComesFromTheTerminal) {
  host.terminal.startRow = 5;
  host.terminal.startColumn = 10;
  host.terminal.TypeKeys("ab");  // typed before the terminal answers
  Start();
  console().PrintString("X", PrintMode::Continue);
  EXPECT_EQ(screen().Cell(5, 10), 'X');
  EXPECT_EQ(console().CursorRow(), 5);
  EXPECT_EQ(console().LineUsed(), 10);
  EXPECT_EQ(screen().ScrollCount(), 0);
  // The keys typed meanwhile are waiting: the wait for a key ends at once.
  EXPECT_TRUE(console().WaitForKeyInput());
  EXPECT_EQ(console().PollKey(), "a");
  EXPECT_EQ(console().PollKey(), "b");
  EXPECT_EQ(console().PollKey(), "");
}

TEST_F(ConsoleTest, AStartOnRowRScrollsAndUsesRowRMinus1) {
  host.terminal.startRow = 25;
  host.terminal.startColumn = 1;
  Start();
  EXPECT_EQ(console().CursorRow(), 24);
  EXPECT_EQ(screen().ScrollCount(), 1);
  console().PrintString("X", PrintMode::EndLine);
  EXPECT_EQ(screen().RowText(23), "X");
  EXPECT_EQ(console().CursorRow(), 24);
}

TEST_F(ConsoleTest, NoPositionRequestWhenStandardInputIsRedirected) {
  // The terminal's answer would arrive in its cooked input, not here.
  host.streams.inputIsTerminal = false;
  Start();
  console().PrintString("X", PrintMode::EndLine);
  console().Flush();
  EXPECT_EQ(host.terminal.output.find("\x1b[6n"), std::string::npos);
  EXPECT_LE(console().CursorRow(), 24);
}

// --- What reaches the terminal ---

TEST_F(ConsoleTest, PrintedTextReachesTheTerminalOnlyAsGlyphs) {
  StartScreen();
  console().PrintString("\x1b[2J", PrintMode::EndLine);
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  screen().PutCells(3, 1, all.substr(0, 80));
  screen().PutCells(4, 1, all.substr(80, 80));
  screen().PutCells(5, 1, all.substr(160));
  console().Flush();
  const std::string& out = host.terminal.output;
  EXPECT_NE(out.find("\xe2\x86\x90[2J"), std::string::npos);  // U+2190 "[2J"
  EXPECT_EQ(screen().Cell(1, 1), 0x1b);
  // ClearScreen's own erase is the only one.
  EXPECT_EQ(out.find("\x1b[2J"), out.rfind("\x1b[2J"));
  EXPECT_EQ(ControlBytes(WithoutRendererSequences(out)), "");
}

TEST_F(ConsoleTest, OutsideAUtf8LocaleOtherBytesShowAsQuestionMarks) {
  host.process.utf8 = false;
  Start();
  console().ClearScreen();
  console().PrintString("A\x1b\x01\xb0\x7f" "b", PrintMode::Continue);
  console().Flush();
  EXPECT_NE(host.terminal.output.find("A????b"), std::string::npos);
  EXPECT_EQ(ControlBytes(WithoutRendererSequences(host.terminal.output)), "");
  for (char c : WithoutRendererSequences(host.terminal.output)) {
    EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
}

TEST_F(ConsoleTest, WithoutATerminalTheScreenIsOnlyAModel) {
  host.terminal.exists = false;
  Start();
  EXPECT_FALSE(console().OutputIsScreen());
  EXPECT_FALSE(console().InputIsKeyboard());
  console().ClearScreen();
  screen().PutCells(1, 1, "cell");
  console().PrintString("out", PrintMode::EndLine);
  EXPECT_EQ(Run([] { EndProgram(); }), 0);
  EXPECT_EQ(screen().RowText(1), "cell");
  EXPECT_EQ(host.streams.output, "out\r\n");
  EXPECT_EQ(host.terminal.output, "");
  EXPECT_EQ(host.terminal.rawModeEntries, 0);
}

// --- A new window size, and a continue after a stop ---

// What a terminal of width x rows shows after bytes, drawn on a blank one:
// the renderer's own sequences act, and any other byte is a glyph (the
// tests print ASCII only). A glyph or a cursor move outside the window is a
// failure.
std::string Emulate(const std::string& bytes, int width, int rows) {
  std::vector<std::string> cells(static_cast<size_t>(rows), std::string(width, ' '));
  int row = 1, column = 1;
  static const std::regex kSequence(R"(^\x1b\[(\?)?(\d*)(;(\d+))?( )?([HJKlhqrm]))");
  for (size_t i = 0; i < bytes.size();) {
    std::smatch m;
    std::string rest = bytes.substr(i, 24);
    if (bytes[i] == '' && std::regex_search(rest, m, kSequence)) {
      i += static_cast<size_t>(m.length(0));
      if (m[6] == "H") {
        row = m[2].length() ? std::stoi(m[2]) : 1;
        column = m[4].length() ? std::stoi(m[4]) : 1;
        EXPECT_TRUE(row >= 1 && row <= rows && column >= 1 && column <= width)
            << "cursor moved to " << row << ";" << column;
      } else if (m[6] == "J") {
        for (std::string& line : cells) line.assign(static_cast<size_t>(width), ' ');
      } else if (m[6] == "K") {
        cells[static_cast<size_t>(row - 1)].assign(static_cast<size_t>(width), ' ');
      } else if (m[6] == "r") {
        row = column = 1;
      }
      continue;
    }
    EXPECT_TRUE(column <= width && row <= rows) << "glyph outside the window";
    if (column <= width && row <= rows) {
      cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)] = bytes[i];
    }
    ++column;
    ++i;
  }
  std::string text;
  for (size_t r = 0; r < cells.size(); ++r) {
    std::string& line = cells[r];
    line.erase(line.find_last_not_of(' ') + 1);
    text += (r > 0 ? "\n" : "") + line;
  }
  return text;
}

struct ResizeCase {
  const char* name;
  TerminalSize from;
  bool labelLine;
  std::string text;  // written from row 1, column 1
  TerminalSize to;
  std::string screen;  // every row afterwards
  ScreenPosition cursor;
};

// At the next wait for a key the screen takes the window's new size, keeps
// the rows around the cursor, and is drawn anew inside the window.
TEST_F(ConsoleTest, ANewWindowSizeKeepsTheRowsAroundTheCursor) {
  const ResizeCase cases[] = {
      {"fewer rows leave at the top to keep the cursor's row", {20, 6}, false, "A\nB\nC\nD\nE",
       {20, 4}, "C\nD\nE\n", {3, 2}},
      {"fewer rows, all below the cursor", {20, 6}, false, "A\nB", {20, 4}, "A\nB\n\n", {2, 2}},
      {"more rows come below", {20, 4}, false, "A\nB\nC", {20, 6}, "A\nB\nC\n\n\n", {3, 2}},
      {"narrower cuts the rows and the cursor waits at the edge", {10, 4}, false,
       "0123456789\nabcdefgh", {5, 4}, "01234\nabcde\n\n", {2, 6}},
      {"wider pads the rows", {5, 4}, false, "01234", {10, 4}, "01234\n\n\n", {1, 6}},
      {"the label line moves to the new row R", {40, 6}, true, "A", {20, 4},
       "A\n\n\n1       2", {1, 2}},
  };
  for (const ResizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    StartScreen(c.from.columns, c.from.rows);
    screen().SetFunctionKeyLine(c.labelLine);
    console().WriteText(c.text);
    console().Flush();
    host.terminal.Resize(c.to);
    host.terminal.TypeKeys("k");
    EXPECT_EQ(console().ReadKey(), Key::Character('k'));
    EXPECT_EQ(console().Width(), c.to.columns);
    EXPECT_EQ(console().Rows(), c.to.rows);
    EXPECT_EQ(ScreenText(), c.screen);
    EXPECT_EQ(screen().Cursor().row, c.cursor.row);
    EXPECT_EQ(screen().Cursor().column, c.cursor.column);
    // The picture of the terminal is drawn anew from a blank window.
    ASSERT_EQ(host.terminal.eventsAt.size(), 1u);
    std::string redraw = host.terminal.output.substr(host.terminal.eventsAt[0]);
    EXPECT_TRUE(redraw.starts_with("\x1b[0m\x1b[?25l\x1b[r\x1b[H\x1b[2J"))
        << testing::PrintToString(redraw);
    EXPECT_EQ(Emulate(redraw, c.to.columns, c.to.rows), c.screen);
  }
}

TEST_F(ConsoleTest, AContinueDrawsTheWholeScreenAgainWithTheCursorShape) {
  StartScreen(20, 5);
  console().PrintString("one", PrintMode::EndLine);
  console().PrintString("two", PrintMode::Continue);
  screen().SetCursorShape(CursorShape::Underline);
  console().Flush();
  host.terminal.Continue();
  host.terminal.TypeKeys("k");
  EXPECT_EQ(console().ReadKey(), Key::Character('k'));
  std::string redraw = host.terminal.output.substr(host.terminal.eventsAt.at(0));
  EXPECT_EQ(Emulate(redraw, 20, 5), ScreenText());
  // The cursor shows again where it stood, after "two", with its shape.
  EXPECT_TRUE(redraw.ends_with("\x1b[2;1Htwo\x1b[4 q\x1b[?25h")) << testing::PrintToString(redraw);
  EXPECT_EQ(console().Rows(), 5);

  // A window that changed while the program was stopped (its SIGWINCH went
  // to the shell) is taken at the continue.
  host.terminal.size = {30, 4};
  host.terminal.Continue();
  host.terminal.TypeKeys("k");
  EXPECT_EQ(console().ReadKey(), Key::Character('k'));
  EXPECT_EQ(console().Width(), 30);
  EXPECT_EQ(console().Rows(), 4);

  // A program that has drawn nothing draws nothing after a continue.
  RenewHost();
  Start();
  host.terminal.Continue();
  host.terminal.TypeKeys("k");
  EXPECT_EQ(console().ReadKey(), Key::Character('k'));
  EXPECT_EQ(host.terminal.output, "");
}

TEST_F(ConsoleTest, TheStandardOutputRouteKeepsTheWidthOfTheStart) {
  StartRedirected(80);
  host.terminal.Resize({40, 25});
  host.terminal.TypeKeys("k");
  EXPECT_EQ(console().ReadKey(), Key::Character('k'));
  EXPECT_EQ(console().Width(), 80);
  console().PrintString(Repeat('a', 50), PrintMode::Continue);
  console().PrintInteger(7, PrintMode::EndLine);
  EXPECT_EQ(Stdout(), Repeat('a', 50) + " 7 \r\n");
}

// --- Whether the terminal is used ---

// The terminal shows the screen when standard output is the terminal, or
// when keys come from it and the program reads them; raw mode is taken at
// the start only in the second case. Otherwise nothing reaches the terminal
// and its mode stays.
TEST_F(ConsoleTest, TheTerminalIsUsedOnlyByTheScreenOrTheKeys) {
  const struct {
    const char* name;
    bool inputIsTerminal;
    bool outputIsTerminal;
    ReadsKeys readsKeys;
    bool shows;
    bool rawMode;
  } cases[] = {
      {"the dialogue", true, true, ReadsKeys::Yes, true, true},
      {"a writer on the terminal", true, true, ReadsKeys::No, true, false},
      {"a typed name, output redirected", true, false, ReadsKeys::Yes, true, true},
      {"output redirected, no key read", true, false, ReadsKeys::No, false, false},
      {"a piped name on the screen", false, true, ReadsKeys::Yes, true, false},
      {"a batch run", false, false, ReadsKeys::Yes, false, false},
      {"a batch writer", false, false, ReadsKeys::No, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenewHost();
    host.streams.inputIsTerminal = c.inputIsTerminal;
    host.streams.outputIsTerminal = c.outputIsTerminal;
    Start("TABSCAN ", c.readsKeys);
    EXPECT_EQ(c.rawMode, host.terminal.rawMode);
    console().ClearScreen();
    screen().WriteText("text");
    screen().SetCursorShape(CursorShape::Underline);
    console().Flush();
    EXPECT_EQ(c.shows, host.terminal.output.find("text") != std::string::npos);
    EXPECT_EQ(0, Run([] { EndProgram(); }));
    EXPECT_EQ(c.shows, !host.terminal.output.empty()) << host.terminal.output;
    EXPECT_FALSE(host.terminal.rawMode);
    EXPECT_EQ(c.rawMode ? 1 : 0, host.terminal.rawModeEntries);
  }
}

TEST_F(ConsoleTest, RawModeIsTakenRightBeforeTheFirstKeyIsRead) {
  host.terminal.TypeKeys("ab");
  Start("TABBUILD", ReadsKeys::No);
  console().ClearScreen();
  console().PrintString("text", PrintMode::EndLine);
  console().Flush();
  EXPECT_EQ(0, host.terminal.rawModeEntries);
  EXPECT_EQ(console().PollKey(), "a");
  EXPECT_TRUE(host.terminal.rawMode);
  EXPECT_EQ(console().ReadKey(), Key::Character('b'));
  EXPECT_EQ(1, host.terminal.rawModeEntries);
  console().Restore();
  EXPECT_FALSE(host.terminal.rawMode);
}

// On a terminal that does not address the cursor, the whole screen work of a
// run reaches it as text, line ends, backspaces and the bell, and its cursor
// is never asked for.
TEST_F(ConsoleTest, ADumbTerminalGetsNoControlSequence) {
  host.terminal.addressesCursor = false;
  host.terminal.startRow = 5;
  Start();
  console().PrintString("first\x1b[2J", PrintMode::EndLine);
  EXPECT_EQ(24, console().CursorRow());  // taken to start on the bottom row
  console().ClearScreen();
  console().PrintString("one", PrintMode::NextZone);
  console().PrintInteger(2, PrintMode::EndLine);
  screen().SetCursorShape(CursorShape::Block);
  screen().SetFunctionKeyLine(true);
  console().WriteText("x\ty\a\x0b\x1c\x0c");
  screen().PutCells(1, 1, "\x01");
  console().SoundBell();
  EXPECT_EQ(0, Run([] { EndProgram(); }));
  const std::string& out = host.terminal.output;
  EXPECT_EQ(std::string::npos, out.find('\x1b')) << testing::PrintToString(out);
  for (char c : ControlBytes(out)) EXPECT_NE(std::string::npos, std::string("\r\n\b\a").find(c));
  EXPECT_NE(std::string::npos, out.find("first\xe2\x86\x90[2J\r\none            2 \r\n"))
      << testing::PrintToString(out);
}

}  // namespace
