#include "runtime/console.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cstring>
#include <deque>
#include <vector>

#include "runtime/errors.h"
#include "runtime/number_form.h"
#include "runtime/platform.h"

namespace {

// Bytes of the standard-output route are collected and written in blocks
// of about this size.
constexpr size_t kStdoutBlock = 1 << 16;

// How long the terminal gets to answer the cursor position request.
constexpr int kPositionReplyMs = 300;

struct Console {
  Platform* host = nullptr;
  int width = 80;
  int rows = 25;
  bool toScreen = true;       // output route: the screen, or standard output
  bool fromKeyboard = true;   // input route: the keyboard, or standard input
  bool terminal = false;      // a real terminal shows the screen
  bool utf8 = true;
  bool positionKnown = false;  // the cursor's start position has been settled
  bool written = false;        // the program changed the screen
  std::vector<uint8_t> cells;  // rows x width, row-major
  int row = 1;
  int column = 1;
  int outputColumn = 1;
  long scrolls = 0;
  bool functionKeyLine = false;
  CursorShape shape = CursorShape::Hidden;
  // Bytes of the standard-output route not yet written: one block.
  std::unique_ptr<char[]> stdoutBlock;
  size_t stdoutLength = 0;
  TerminalRenderer renderer;
  std::deque<int> pendingInput;  // input bytes read ahead of their use
};

Console con;

// What the screen's character writer does with codes below 32: kGlyph means
// a glyph like any printable character.
enum ScreenControl : uint8_t {
  kGlyph, kBell, kTab, kLineEnd, kHome, kFormFeed, kRight, kLeft, kUp, kDown
};
constexpr ScreenControl ScreenControlOf(uint8_t c) {
  switch (c) {
    case 7: return kBell;
    case 9: return kTab;
    case 10: case 13: return kLineEnd;
    case 11: return kHome;
    case 12: return kFormFeed;
    case 28: return kRight;
    case 29: return kLeft;
    case 30: return kUp;
    case 31: return kDown;
    default: return kGlyph;
  }
}

// Bytes that the standard-output route does not simply copy.
constexpr auto kStdoutSpecial = [] {
  std::array<bool, 256> special{};
  for (int c : {0, 9, 10, 11, 12, 13}) special[static_cast<size_t>(c)] = true;
  return special;
}();

uint8_t* RowCells(int row) { return &con.cells[static_cast<size_t>(row - 1) * con.width]; }

void MarkWritten() { con.written = true; }

void ScrollTextArea() {
  int last = con.rows - 1;
  if (last > 1) {
    std::memmove(RowCells(1), RowCells(2), static_cast<size_t>(last - 1) * con.width);
  }
  std::memset(RowCells(last), ' ', con.width);
  if (con.terminal) con.renderer.ScrollUp(last);
  ++con.scrolls;
  MarkWritten();
}

void BlankRows(int first, int last) {
  std::memset(RowCells(first), ' ', static_cast<size_t>(last - first + 1) * con.width);
  if (con.terminal) con.renderer.ClearRows(first, last);
  MarkWritten();
}

void DrawFunctionKeyLine() {
  std::string line(static_cast<size_t>(con.width), ' ');
  for (int k = 1; k <= con.width / 8; ++k) {
    std::string number = std::to_string(k);
    line.replace(static_cast<size_t>((k - 1) * 8), number.size(), number);
  }
  ScreenPutCells(con.rows, 1, line);
}

// Reads the terminal's answer to a cursor position request; other bytes
// that arrive meanwhile are keys typed ahead and are kept for later.
bool AskCursorPosition(int* row, int* column) {
  con.host->WriteConsole("\x1b[6n");
  std::string seen;
  for (;;) {
    int b = con.host->ReadConsoleByte(kPositionReplyMs);
    if (b < 0) break;
    seen += static_cast<char>(b);
    if (b != 'R') continue;
    size_t esc = seen.rfind("\x1b[");
    if (esc == std::string::npos) continue;
    int r = 0, c = 0;
    size_t i = esc + 2;
    while (i < seen.size() && seen[i] >= '0' && seen[i] <= '9') r = r * 10 + (seen[i++] - '0');
    if (i >= seen.size() || seen[i++] != ';') continue;
    while (i < seen.size() && seen[i] >= '0' && seen[i] <= '9') c = c * 10 + (seen[i++] - '0');
    if (i != seen.size() - 1) continue;
    seen.erase(esc);
    for (unsigned char k : seen) con.pendingInput.push_back(k);
    *row = r;
    *column = c;
    return true;
  }
  for (unsigned char k : seen) con.pendingInput.push_back(k);
  return false;
}

// The cursor's start position: where the terminal's cursor stands, found
// on the first use of the screen unless ClearScreen comes first. Without a
// terminal the screen starts blank with the cursor at the top.
void SettlePosition() {
  if (con.positionKnown) return;
  con.positionKnown = true;
  if (!con.terminal) return;
  int r = con.rows, c = 1;
  if (con.fromKeyboard && AskCursorPosition(&r, &c)) {
    r = std::clamp(r, 1, con.rows);
    c = std::clamp(c, 1, con.width);
  } else {
    r = con.rows;
    c = 1;
  }
  con.row = r;
  con.column = c;
  if (con.row == con.rows) {
    con.row = con.rows - 1;
    ScrollTextArea();
  }
}

void PutGlyphs(std::string_view cells) {
  std::memcpy(RowCells(con.row) + con.column - 1, cells.data(), cells.size());
  if (con.terminal) con.renderer.Put(con.row, con.column, cells);
  con.column += static_cast<int>(cells.size());
  MarkWritten();
}

void ScreenControlCode(uint8_t c) {
  int w = con.width;
  switch (ScreenControlOf(c)) {
    case kGlyph: break;
    case kBell: SoundBell(); return;
    case kTab:
      // Spaces up to the next column 8k + 1. A screen narrower than 8
      // columns has no such column after column 1: there the tab ends at
      // the end of the row.
      do {
        if (con.column > w) ScreenLineEnd();
        PutGlyphs(" ");
      } while ((con.column - 1) % 8 != 0 && !(w < 8 && con.column > w));
      return;
    case kLineEnd: ScreenLineEnd(); return;
    case kHome: con.row = con.column = 1; return;
    case kFormFeed:
      BlankRows(1, con.rows - 1);
      con.row = con.column = 1;
      return;
    case kRight:
      if (con.column < w) {
        ++con.column;
      } else if (con.row < con.rows - 1) {
        ++con.row;
        con.column = 1;
      } else {
        con.column = w;
      }
      return;
    case kLeft: {
      int col = std::min(con.column, w);
      if (col > 1) {
        con.column = col - 1;
      } else if (con.row > 1) {
        --con.row;
        con.column = w;
      } else {
        con.column = 1;
      }
      return;
    }
    case kUp:
      con.column = std::min(con.column, w);
      if (con.row > 1) --con.row;
      return;
    case kDown:
      con.column = std::min(con.column, w);
      if (con.row < con.rows - 1) ++con.row;
      return;
  }
}

void StdoutFlush() {
  if (con.stdoutLength == 0) return;
  con.host->WriteStdout(std::string_view(con.stdoutBlock.get(), con.stdoutLength));
  con.stdoutLength = 0;
}

// Adds bytes to the block; a full block is written first, and bytes that
// would not fit in an empty one go out at once.
void StdoutAppend(const char* bytes, size_t count) {
  if (con.stdoutLength + count > kStdoutBlock) {
    StdoutFlush();
    if (count > kStdoutBlock) {
      con.host->WriteStdout(std::string_view(bytes, count));
      return;
    }
  }
  std::memcpy(con.stdoutBlock.get() + con.stdoutLength, bytes, count);
  con.stdoutLength += count;
}

// Text that holds no control code (number texts, the spaces of a zone):
// copied whole without a look at each byte.
void StdoutWritePlain(std::string_view text) {
  StdoutAppend(text.data(), text.size());
  con.outputColumn += static_cast<int>(text.size());
}

void StdoutLineEnd() {
  StdoutAppend("\r\n", 2);
  con.outputColumn = 1;
}

void StdoutWriteText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && !kStdoutSpecial[static_cast<uint8_t>(text[run])]) ++run;
    if (run > i) {
      StdoutAppend(text.data() + i, run - i);
      con.outputColumn += static_cast<int>(run - i);
      i = run;
      continue;
    }
    auto c = static_cast<uint8_t>(text[i++]);
    switch (c) {
      case 0: break;
      case 9:
        StdoutAppend("\t", 1);
        con.outputColumn += 8 - (con.outputColumn - 1) % 8;
        break;
      case 10: case 13: StdoutLineEnd(); break;
      default:  // 11 and 12
        StdoutAppend(text.data() + i - 1, 1);
        con.outputColumn = 1;
        break;
    }
  }
}

// Writes text that holds no control code through the character writer.
void WritePlain(std::string_view text) {
  if (con.toScreen) {
    ScreenWriteText(text);
  } else {
    StdoutWritePlain(text);
  }
}

// A print item; plain says that its text holds no control code.
void PrintItem(std::string_view text, PrintMode mode, bool plain) {
  int u = LineUsed();
  int length = static_cast<int>(text.size());
  if (u > 0 && (u > con.width || con.width - u < length)) WriteLineEnd();
  if (plain) {
    WritePlain(text);
  } else {
    WriteText(text);
  }
  switch (mode) {
    case PrintMode::Continue: break;
    case PrintMode::NextZone: {
      u = LineUsed();
      int p = 14 - u % 14;
      if (u <= con.width && con.width - u >= p + 14) {
        static constexpr char kSpaces[] = "              ";
        WritePlain(std::string_view(kSpaces, static_cast<size_t>(p)));
      } else if (u != 0) {
        WriteLineEnd();
      }
      break;
    }
    case PrintMode::EndLine: WriteLineEnd(); break;
  }
}

int NextInputByte(int timeoutMs) {
  if (!con.pendingInput.empty()) {
    int b = con.pendingInput.front();
    con.pendingInput.pop_front();
    return b;
  }
  return con.fromKeyboard ? con.host->ReadConsoleByte(timeoutMs)
                          : con.host->ReadStdinByte(timeoutMs);
}

Key DecodeKeyboard(int first) { return DecodeKey(first, NextInputByte, con.utf8); }

bool ReportedScanCode(uint8_t s) {
  return s == 3 || s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
         (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 ||
         s == 77 || (s >= 79 && s <= 140);
}

}  // namespace

void StartConsole(Platform& host) {
  con.host = &host;
  con.terminal = host.ConsoleExists();
  con.toScreen = host.StdoutIsConsole();
  con.fromKeyboard = host.StdinIsConsole();
  con.utf8 = host.LocaleIsUtf8();
  TerminalSize size = host.ConsoleSize();
  con.width = size.columns > 0 ? std::clamp(size.columns, 1, 255) : 80;
  // The text area needs a row above row R.
  con.rows = size.rows > 0 ? std::clamp(size.rows, 2, 255) : 25;
  con.cells.assign(static_cast<size_t>(con.width) * con.rows, ' ');
  con.row = con.column = 1;
  con.outputColumn = 1;
  con.positionKnown = false;
  con.written = false;
  con.scrolls = 0;
  con.functionKeyLine = false;
  con.shape = CursorShape::Hidden;
  if (!con.stdoutBlock) con.stdoutBlock = std::make_unique<char[]>(kStdoutBlock);
  con.stdoutLength = 0;
  con.pendingInput.clear();
  con.renderer.Start(con.width, con.rows, con.utf8);
  if (con.terminal && con.fromKeyboard) host.EnterRawMode();
}

bool OutputIsScreen() { return con.toScreen; }
bool InputIsKeyboard() { return con.fromKeyboard; }
int ScreenWidth() { return con.width; }
int ScreenRows() { return con.rows; }

void PrintString(std::string_view text, PrintMode mode) { PrintItem(text, mode, false); }

void PrintInteger(int64_t value, PrintMode mode) {
  char text[kNumberFormMax];
  PrintItem(std::string_view(text, FormatInteger(value, text)), mode, true);
}

void PrintReal(double value, PrintMode mode) {
  char text[kNumberFormMax];
  PrintItem(std::string_view(text, FormatReal(value, text)), mode, true);
}

void WriteText(std::string_view text) {
  if (con.toScreen) {
    ScreenWriteText(text);
  } else {
    StdoutWriteText(text);
  }
}

void WriteLineEnd() {
  if (con.toScreen) {
    ScreenLineEnd();
  } else {
    StdoutLineEnd();
  }
}

int LineUsed() {
  if (!con.toScreen) return con.outputColumn - 1;
  SettlePosition();
  return con.column - 1;
}

void ClearScreen() {
  con.positionKnown = true;
  std::fill(con.cells.begin(), con.cells.end(), ' ');
  if (con.terminal) con.renderer.ClearAll();
  MarkWritten();
  if (con.functionKeyLine) DrawFunctionKeyLine();
  con.row = con.column = 1;
}

int CursorRow() {
  SettlePosition();
  if (con.column > con.width) return con.row < con.rows - 1 ? con.row + 1 : con.rows - 1;
  return con.row;
}

ScreenPosition ScreenCursor() {
  SettlePosition();
  return {con.row, con.column};
}

void SetScreenCursor(ScreenPosition position) {
  SettlePosition();
  con.row = std::clamp(position.row, 1, con.rows);
  con.column = std::clamp(position.column, 1, con.width + 1);
}

void ScreenWriteText(std::string_view text) {
  SettlePosition();
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c < 32 && ScreenControlOf(c) != kGlyph) {
      ScreenControlCode(c);
      ++i;
      continue;
    }
    if (con.column > con.width) ScreenLineEnd();
    // The longest run of glyphs that fits in the rest of the row goes in one block.
    size_t room = static_cast<size_t>(con.width - con.column + 1);
    size_t run = i;
    while (run < text.size() && run - i < room) {
      auto d = static_cast<uint8_t>(text[run]);
      if (d < 32 && ScreenControlOf(d) != kGlyph) break;
      ++run;
    }
    PutGlyphs(text.substr(i, run - i));
    i = run;
  }
}

void ScreenLineEnd() {
  SettlePosition();
  con.column = 1;
  if (con.row >= con.rows - 1) {
    con.row = con.rows - 1;
    ScrollTextArea();
  } else {
    ++con.row;
  }
}

void ScreenPutCells(int row, int column, std::string_view cells) {
  if (row < 1 || row > con.rows || column < 1 || column > con.width) return;
  cells = cells.substr(0, static_cast<size_t>(con.width - column + 1));
  std::memcpy(RowCells(row) + column - 1, cells.data(), cells.size());
  if (con.terminal) con.renderer.Put(row, column, cells);
  MarkWritten();
}

uint8_t ScreenCell(int row, int column) { return RowCells(row)[column - 1]; }

std::string ScreenRowText(int row) {
  std::string text(reinterpret_cast<const char*>(RowCells(row)), static_cast<size_t>(con.width));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

long ScreenScrollCount() { return con.scrolls; }
bool ScreenWritten() { return con.written; }

void SetCursorShape(CursorShape shape) {
  con.shape = shape;
  if (con.terminal) con.renderer.SetCursorShape(shape);
}

void SoundBell() {
  if (con.terminal) con.renderer.Bell();
}

void SetFunctionKeyLine(bool on) {
  con.functionKeyLine = on;
  if (on) {
    DrawFunctionKeyLine();
  } else {
    BlankRows(con.rows, con.rows);
  }
}

bool FunctionKeyLineOn() { return con.functionKeyLine; }

void FlushConsole() {
  StdoutFlush();
  if (con.terminal) {
    std::string drawing = con.renderer.TakeOutput(con.row, con.column);
    if (!drawing.empty()) con.host->WriteConsole(drawing);
  }
}

void RestoreScreen() {
  if (con.written) {
    BlankRows(con.rows, con.rows);
    con.functionKeyLine = false;
  }
  // The cursor comes back with its default shape whenever the terminal was
  // drawn on, if only to show the cursor for line input.
  if (con.terminal) con.renderer.End();
  FlushConsole();
}

std::string PollKey() {
  FlushConsole();
  if (!con.fromKeyboard) {
    int b = NextInputByte(kWaitForever);
    if (b == kEndOfInput) EndProgram();
    if (b < 0) {
      con.host->TakeBreak();
      return {};
    }
    return std::string(1, static_cast<char>(b));
  }
  // Ctrl-Break is no key here: it is taken and dropped.
  if (con.host->TakeBreak()) return {};
  int b = NextInputByte(0);
  if (b < 0) return {};
  Key k = DecodeKeyboard(b);
  switch (k.kind) {
    case Key::Kind::Character: return std::string(1, static_cast<char>(k.code));
    case Key::Kind::Extended:
      if (ReportedScanCode(k.code)) return std::string{'\0', static_cast<char>(k.code)};
      return {};
    case Key::Kind::Refused: SoundBell(); return {};
    default: return {};
  }
}

void WaitForKeyInput() {
  if (!con.fromKeyboard || !con.pendingInput.empty()) return;
  FlushConsole();
  int b = con.host->ReadConsoleByte(kWaitForever);
  if (b >= 0) {
    con.pendingInput.push_back(b);
  } else if (b == kEndOfInput) {
    // The terminal is gone: no key will ever come.
    EndProgram();
  }
}

Key ReadKey() {
  FlushConsole();
  for (;;) {
    if (con.host->TakeBreak()) return {Key::Kind::Break, 0};
    int b = NextInputByte(kWaitForever);
    if (b == kInterrupted || b == kTimedOut) continue;
    if (b == kEndOfInput) return {Key::Kind::EndOfInput, 0};
    if (!con.fromKeyboard) return Key::Character(static_cast<uint8_t>(b));
    return DecodeKeyboard(b);
  }
}

bool KeyWaiting() {
  if (!con.pendingInput.empty()) return true;
  int b = con.fromKeyboard ? con.host->ReadConsoleByte(0) : con.host->ReadStdinByte(0);
  if (b < 0) return false;
  con.pendingInput.push_back(b);
  return true;
}

void DiscardTypeAhead() {
  if (!con.fromKeyboard) return;
  con.pendingInput.clear();
  while (con.host->ReadConsoleByte(0) >= 0) {
  }
  con.host->TakeBreak();
}
