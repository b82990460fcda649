#include "tabscan/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/frame/program_frame.h"

namespace {

enum class Action {
  None,
  Text,
  Enter,
  Backspace,
  Delete,
  EraseAll,
  DeleteToEnd,
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  Tab,
  ToggleInsert,
  ToggleKeyLine,
  InsertOff,
  Break,
  Bell,
  RefuseLine,
  EndOfInput,
};

bool IsTextCode(uint8_t c) {
  if (c >= 32) return true;
  switch (c) {
    case 1: case 4: case 15: case 16: case 17: case 19:
    case 22: case 23: case 24: case 25: case 26:
      return true;
    default:
      return false;
  }
}

Action ActionOfCharacter(uint8_t c) {
  if (IsTextCode(c)) return Action::Text;
  switch (c) {
    case 13: return Action::Enter;
    case 8: return Action::Backspace;
    case 27: case 21: return Action::EraseAll;
    case 5: return Action::DeleteToEnd;
    case 29: return Action::Left;
    case 28: return Action::Right;
    case 11: return Action::Home;
    case 14: return Action::End;
    case 2: return Action::WordLeft;
    case 6: return Action::WordRight;
    case 9: return Action::Tab;
    case 18: return Action::ToggleInsert;
    case 20: return Action::ToggleKeyLine;
    // On standard input LF ends the line (see ActionOf); typed, it does nothing.
    case 10: return Action::InsertOff;
    case 3: return Action::Break;
    case 7: case 12: case 30: case 31: return Action::Bell;
    default: return Action::None;
  }
}

bool IsBellScanCode(uint8_t s) {
  namespace sc = scan;
  switch (s) {
    case sc::kUp: case sc::kDown: case sc::kCtrlHome: case sc::kCtrlPgDn: case sc::kPgUp:
    case sc::kPgDn: case sc::kCtrlPgUp: case sc::kShiftTab: case sc::kCtrl2: case sc::kCtrlPrtSc:
      return true;
    default:
      break;
  }
  return (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) ||  // Alt-letter
         (s >= sc::kAlt1 && s <= 131) ||     // Alt with the digit row
         (s >= sc::kShiftF1 && s <= 113) ||  // Shift, Ctrl, Alt with F1..F10
         (s >= 135 && s <= 140);             // Shift, Ctrl, Alt with F11, F12
}

Action ActionOfScanCode(uint8_t s) {
  switch (s) {
    case scan::kDel: return Action::Delete;
    case scan::kCtrlEnd: return Action::DeleteToEnd;
    case scan::kLeft: return Action::Left;
    case scan::kRight: return Action::Right;
    case scan::kHome: return Action::Home;
    case scan::kEnd: return Action::End;
    case scan::kCtrlLeft: return Action::WordLeft;
    case scan::kCtrlRight: return Action::WordRight;
    case scan::kIns: return Action::ToggleInsert;
    default: break;
  }
  // F1..F12 carry no text; other extended keys are ignored without a sound.
  return IsBellScanCode(s) ? Action::Bell : Action::None;
}

Action ActionOf(Key key, bool fromKeyboard) {
  switch (key.kind) {
    case Key::Kind::Character:
      if (key.code == 10 && !fromKeyboard) return Action::Enter;
      return ActionOfCharacter(key.code);
    case Key::Kind::Extended: return ActionOfScanCode(key.code);
    case Key::Kind::Refused: return fromKeyboard ? Action::Bell : Action::RefuseLine;
    case Key::Kind::Break: return Action::Break;
    case Key::Kind::EndOfInput: return Action::EndOfInput;
    case Key::Kind::None: break;
  }
  return Action::None;
}

bool IsLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

LineEditor::LineEditor(Console& console) : console_(console), screen_(console.screen()) {
  ScreenPosition p = screen_.Cursor();
  int w = screen_.Width();
  origin = static_cast<long>(p.row - 1) * w + (p.column - 1);
  startsAtWrap = p.column > w;
  startScrolls = screen_.ScrollCount();
  console_.SetResizeListener(this);
}

LineEditor::~LineEditor() { console_.SetResizeListener(nullptr); }

// Before the screen takes a new size: the text leaves its cells, and the
// screen's cursor goes where the text starts, so that the screen keeps that
// row.
void LineEditor::BeforeResize() {
  int w = screen_.Width();
  for (int i = 0; i < shown;) {
    ScreenPosition p = PositionOf(i, false);
    int run = std::min(shown - i, w - p.column + 1);
    if (p.row >= 1) screen_.PutCells(p.row, p.column, std::string(static_cast<size_t>(run), ' '));
    i += run;
  }
  ScreenPosition start = PositionOf(0, true);
  anchorAbove_ = start.row < 1 ? 1 - start.row : 0;
  anchorColumn_ = start.column;
  screen_.SetCursor({start.row + anchorAbove_, start.column});
}

// On the new screen the text starts again on the row that the screen kept,
// in the same column, or in the pending wrap after the last column when the
// row got shorter than that; it is drawn afresh for the new width.
void LineEditor::AfterResize() {
  long w = screen_.Width();
  int row = screen_.CursorAsIs().row - anchorAbove_;
  int column = std::min<int>(anchorColumn_, static_cast<int>(w) + 1);
  startsAtWrap = column > w;
  // A start above the top of the screen counts as rows that scrolled away.
  int above = std::max(0, 1 - row);
  origin = (row + above - 1) * w + (column - 1);
  startScrolls = screen_.ScrollCount() - above;
  shown = 0;
  Redraw(0);
  ShowCursor();
}

// Where the character at index stands on the screen. With pendingWrap, an
// index that begins a row (other than the very start of a text that did not
// start in a pending wrap) is the pending wrap after column W of the row
// before, as the character writer leaves it after writing column W.
ScreenPosition LineEditor::PositionOf(int index, bool pendingWrap) const {
  long w = screen_.Width();
  long offset = origin + index;
  long scrolled = screen_.ScrollCount() - startScrolls;
  if (pendingWrap && offset % w == 0 && offset > 0 && (index > 0 || startsAtWrap)) {
    return {static_cast<int>(offset / w - scrolled), static_cast<int>(w + 1)};
  }
  return {static_cast<int>(offset / w + 1 - scrolled), static_cast<int>(offset % w + 1)};
}

// Scrolls the text area until the cell of index lies inside it.
void LineEditor::MakeVisible(int index) {
  int bottom = screen_.Rows() - 1;
  while (PositionOf(index, false).row > bottom) {
    screen_.SetCursor({bottom, 1});
    screen_.LineEnd();
  }
}

// Draws the text from index from to its end, and blanks the cells of
// characters that were shown before beyond the end.
void LineEditor::Redraw(int from) {
  int end = std::max<int>(length, shown);
  int w = screen_.Width();
  std::string cells;
  for (int i = from; i < end;) {
    MakeVisible(i);
    ScreenPosition p = PositionOf(i, false);
    int run = std::min(end - i, w - p.column + 1);
    cells.clear();
    for (int k = i; k < i + run; ++k) cells += k < length ? text[k] : ' ';
    // Rows that scrolled off the top of the screen are not drawn.
    if (p.row >= 1) screen_.PutCells(p.row, p.column, cells);
    i += run;
  }
  shown = length;
}

// Puts characters into the text at the cursor, inserting or overwriting.
// Characters that would make the text longer than 255 are refused together,
// with the bell; from standard input they refuse the whole line.
void LineEditor::PutCharacters(const char* chars, int count) {
  int start = cursor;
  int newLength = insertMode ? length + count : std::max<int>(length, start + count);
  if (newLength > kLineMax) {
    if (console_.InputIsKeyboard()) {
      console_.SoundBell();
    } else {
      RefuseLine();
    }
    return;
  }
  if (insertMode) {
    std::memmove(text + start + count, text + start, static_cast<size_t>(length - start));
  }
  std::memcpy(text + start, chars, static_cast<size_t>(count));
  length = static_cast<uint16_t>(newLength);
  text[length] = '\0';
  cursor = static_cast<uint16_t>(start + count);
  Redraw(start);
}

void LineEditor::DeleteAt(int index) {
  std::memmove(text + index, text + index + 1, static_cast<size_t>(length - index));
  --length;
  Redraw(index);
}

void LineEditor::Truncate(int newLength) {
  length = static_cast<uint16_t>(newLength);
  text[newLength] = '\0';
  Redraw(newLength);
}

void LineEditor::RefuseLine() {
  if (!lineRefused) console_.SoundBell();
  lineRefused = true;
}

void LineEditor::PutBatch() {
  if (batchLength == 0) return;
  PutCharacters(batch, batchLength);
  batchLength = 0;
}

// The line input is over: the cursor stands after the text and is hidden.
void LineEditor::Finish() {
  cursor = length;
  screen_.SetCursor(PositionOf(length, true));
  screen_.SetCursorShape(CursorShape::Hidden);
}

bool LineEditor::IsText(Key key) const {
  return key.kind == Key::Kind::Character &&
         ActionOf(key, console_.InputIsKeyboard()) == Action::Text;
}

void LineEditor::PressKey(Key key, const Where& where) {
  switch (ActionOf(key, console_.InputIsKeyboard())) {
    case Action::None: break;
    case Action::Text: {
      char c = static_cast<char>(key.code);
      PutCharacters(&c, 1);
      break;
    }
    case Action::Enter:
      insertMode = false;
      done = true;
      Finish();
      break;
    case Action::Backspace:
      if (cursor > 0) {
        --cursor;
        DeleteAt(cursor);
      } else if (length > 0) {
        DeleteAt(0);
      }
      break;
    case Action::Delete:
      if (cursor < length) DeleteAt(cursor);
      break;
    case Action::EraseAll:
      insertMode = false;
      cursor = 0;
      Truncate(0);
      break;
    case Action::DeleteToEnd:
      insertMode = false;
      Truncate(cursor);
      break;
    case Action::Left:
      insertMode = false;
      if (cursor > 0) --cursor;
      break;
    case Action::Right:
      insertMode = false;
      if (cursor < length) {
        ++cursor;
      } else {
        PutCharacters(" ", 1);
      }
      break;
    case Action::Home:
      insertMode = false;
      cursor = 0;
      break;
    case Action::End:
      insertMode = false;
      cursor = length;
      break;
    case Action::WordLeft:
      insertMode = false;
      while (cursor > 0 && !IsLetterOrDigit(text[cursor - 1])) --cursor;
      while (cursor > 0 && IsLetterOrDigit(text[cursor - 1])) --cursor;
      break;
    case Action::WordRight:
      insertMode = false;
      while (cursor < length && IsLetterOrDigit(text[cursor])) ++cursor;
      while (cursor < length && !IsLetterOrDigit(text[cursor])) ++cursor;
      break;
    case Action::Tab: {
      static constexpr char kBlanks[] = "        ";
      PutCharacters(kBlanks, 8 - cursor % 8);
      break;
    }
    case Action::ToggleInsert: insertMode = !insertMode; break;
    case Action::ToggleKeyLine: screen_.SetFunctionKeyLine(!screen_.FunctionKeyLineOn()); break;
    case Action::InsertOff: insertMode = false; break;
    case Action::Break:
      insertMode = false;
      Finish();
      BreakProgram();
    case Action::Bell: console_.SoundBell(); break;
    case Action::RefuseLine: RefuseLine(); break;
    case Action::EndOfInput:
      Finish();
      RaiseRuntimeError(RunTimeError::InputPastEndOfFile, where);
  }
}

void LineEditor::ShowCursor() {
  MakeVisible(cursor);
  screen_.SetCursor(PositionOf(cursor, false));
  screen_.SetCursorShape(insertMode ? CursorShape::Block : CursorShape::Underline);
}

void LineEditor::EditLine(const Where& where) {
  KeyInput& keys = console_.keys();
  while (!done) {
    ShowCursor();
    console_.Flush();
    Key key = keys.ReadLineKey();
    if (IsText(key)) {
      // Characters typed ahead go in as one batch, ended by a key that is
      // not a character, a full batch, or no further key waiting.
      bool functionKey = false;
      batch[batchLength++] = static_cast<char>(key.code);
      while (batchLength < kBatchMax && keys.KeyWaiting()) {
        key = keys.ReadLineKey();
        if (!IsText(key)) {
          functionKey = true;
          break;
        }
        batch[batchLength++] = static_cast<char>(key.code);
      }
      PutBatch();
      if (!functionKey) continue;
    }
    PressKey(key, where);
  }
}
