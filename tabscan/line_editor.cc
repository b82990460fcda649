#include "tabscan/line_editor.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "runtime/console.h"
#include "runtime/errors.h"

bool LineEndedWithReturn = false;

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

Action ActionOf(Key key) {
  switch (key.kind) {
    case Key::Kind::Character:
      if (key.code == 10 && !InputIsKeyboard()) return Action::Enter;
      return ActionOfCharacter(key.code);
    case Key::Kind::Extended: return ActionOfScanCode(key.code);
    case Key::Kind::Refused: return Action::Bell;
    case Key::Kind::Break: return Action::Break;
    case Key::Kind::EndOfInput: return Action::EndOfInput;
    case Key::Kind::None: break;
  }
  return Action::None;
}

bool IsLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Where the character at index stands on the screen. With pendingWrap, an
// index that begins a row (other than the very start of a text that did not
// start in a pending wrap) is the pending wrap after column W of the row
// before, as the character writer leaves it after writing column W.
ScreenPosition PositionOf(const LineEditor& e, int index, bool pendingWrap) {
  long w = ScreenWidth();
  long offset = e.origin + index;
  long scrolled = ScreenScrollCount() - e.startScrolls;
  if (pendingWrap && offset % w == 0 && offset > 0 && (index > 0 || e.startsAtWrap)) {
    return {static_cast<int>(offset / w - scrolled), static_cast<int>(w + 1)};
  }
  return {static_cast<int>(offset / w + 1 - scrolled), static_cast<int>(offset % w + 1)};
}

// Scrolls the text area until the cell of index lies inside it.
void MakeVisible(const LineEditor& e, int index) {
  int bottom = ScreenRows() - 1;
  while (PositionOf(e, index, false).row > bottom) {
    SetScreenCursor({bottom, 1});
    ScreenLineEnd();
  }
}

// Draws the text from index from to its end, and blanks the cells of
// characters that were shown before beyond the end.
void Redraw(LineEditor& e, int from) {
  int end = std::max<int>(e.length, e.shown);
  int w = ScreenWidth();
  std::string cells;
  for (int i = from; i < end;) {
    MakeVisible(e, i);
    ScreenPosition p = PositionOf(e, i, false);
    int run = std::min(end - i, w - p.column + 1);
    cells.clear();
    for (int k = i; k < i + run; ++k) cells += k < e.length ? e.text[k] : ' ';
    // Rows that scrolled off the top of the screen are not drawn.
    if (p.row >= 1) ScreenPutCells(p.row, p.column, cells);
    i += run;
  }
  e.shown = e.length;
}

// Puts characters into the text at the cursor, inserting or overwriting.
// Characters that would make the text longer than 255 are refused together,
// with the bell.
void PutCharacters(LineEditor& e, const char* chars, int count) {
  int start = e.cursor;
  int newLength = e.insertMode ? e.length + count : std::max<int>(e.length, start + count);
  if (newLength > kLineMax) {
    SoundBell();
    return;
  }
  if (e.insertMode) {
    std::memmove(e.text + start + count, e.text + start, static_cast<size_t>(e.length - start));
  }
  std::memcpy(e.text + start, chars, static_cast<size_t>(count));
  e.length = static_cast<uint16_t>(newLength);
  e.text[e.length] = '\0';
  e.cursor = static_cast<uint16_t>(start + count);
  Redraw(e, start);
}

void DeleteAt(LineEditor& e, int index) {
  std::memmove(e.text + index, e.text + index + 1, static_cast<size_t>(e.length - index));
  --e.length;
  Redraw(e, index);
}

void Truncate(LineEditor& e, int length) {
  e.length = static_cast<uint16_t>(length);
  e.text[length] = '\0';
  Redraw(e, length);
}

void PutBatch(LineEditor& e) {
  if (e.batchLength == 0) return;
  PutCharacters(e, e.batch, e.batchLength);
  e.batchLength = 0;
}

// The line input is over: the cursor stands after the text and is hidden.
void Finish(LineEditor& e) {
  e.cursor = e.length;
  SetScreenCursor(PositionOf(e, e.length, true));
  SetCursorShape(CursorShape::Hidden);
}

// The next key; on standard input an LF that follows the CR which ended the
// line before is passed over.
Key ReadEditorKey() {
  for (;;) {
    Key key = ReadKey();
    if (InputIsKeyboard()) return key;
    bool skip = LineEndedWithReturn && key == Key::Character(10);
    LineEndedWithReturn = key == Key::Character(13);
    if (!skip) return key;
  }
}

bool IsText(Key key) { return key.kind == Key::Kind::Character && ActionOf(key) == Action::Text; }

}  // namespace

void StartLineEditor(LineEditor& e) {
  e = LineEditor{};
  ScreenPosition p = ScreenCursor();
  int w = ScreenWidth();
  e.origin = static_cast<long>(p.row - 1) * w + (p.column - 1);
  e.startsAtWrap = p.column > w;
  e.startScrolls = ScreenScrollCount();
}

void LineEditorKey(LineEditor& e, Key key, const Where& where) {
  switch (ActionOf(key)) {
    case Action::None: break;
    case Action::Text: {
      char c = static_cast<char>(key.code);
      PutCharacters(e, &c, 1);
      break;
    }
    case Action::Enter:
      e.insertMode = false;
      e.done = true;
      Finish(e);
      break;
    case Action::Backspace:
      if (e.cursor > 0) {
        --e.cursor;
        DeleteAt(e, e.cursor);
      } else if (e.length > 0) {
        DeleteAt(e, 0);
      }
      break;
    case Action::Delete:
      if (e.cursor < e.length) DeleteAt(e, e.cursor);
      break;
    case Action::EraseAll:
      e.insertMode = false;
      e.cursor = 0;
      Truncate(e, 0);
      break;
    case Action::DeleteToEnd:
      e.insertMode = false;
      Truncate(e, e.cursor);
      break;
    case Action::Left:
      e.insertMode = false;
      if (e.cursor > 0) --e.cursor;
      break;
    case Action::Right:
      e.insertMode = false;
      if (e.cursor < e.length) {
        ++e.cursor;
      } else {
        PutCharacters(e, " ", 1);
      }
      break;
    case Action::Home:
      e.insertMode = false;
      e.cursor = 0;
      break;
    case Action::End:
      e.insertMode = false;
      e.cursor = e.length;
      break;
    case Action::WordLeft:
      e.insertMode = false;
      while (e.cursor > 0 && !IsLetterOrDigit(e.text[e.cursor - 1])) --e.cursor;
      while (e.cursor > 0 && IsLetterOrDigit(e.text[e.cursor - 1])) --e.cursor;
      break;
    case Action::WordRight:
      e.insertMode = false;
      while (e.cursor < e.length && IsLetterOrDigit(e.text[e.cursor])) ++e.cursor;
      while (e.cursor < e.length && !IsLetterOrDigit(e.text[e.cursor])) ++e.cursor;
      break;
    case Action::Tab: {
      static constexpr char kBlanks[] = "        ";
      PutCharacters(e, kBlanks, 8 - e.cursor % 8);
      break;
    }
    case Action::ToggleInsert: e.insertMode = !e.insertMode; break;
    case Action::ToggleKeyLine: SetFunctionKeyLine(!FunctionKeyLineOn()); break;
    case Action::InsertOff: e.insertMode = false; break;
    case Action::Break:
      e.insertMode = false;
      Finish(e);
      BreakProgram();
    case Action::Bell: SoundBell(); break;
    case Action::EndOfInput:
      Finish(e);
      RaiseRuntimeError(62, where);
  }
}

void ShowLineEditorCursor(LineEditor& e) {
  MakeVisible(e, e.cursor);
  ScreenPosition p = PositionOf(e, e.cursor, false);
  SetScreenCursor(p);
  SetCursorShape(e.insertMode ? CursorShape::Block : CursorShape::Underline);
}

void EditLine(LineEditor& e, const Where& where) {
  while (!e.done) {
    ShowLineEditorCursor(e);
    Key key = ReadEditorKey();
    if (IsText(key)) {
      // Characters typed ahead go in as one batch, ended by a key that is
      // not a character, a full batch, or no further key waiting.
      bool functionKey = false;
      e.batch[e.batchLength++] = static_cast<char>(key.code);
      while (e.batchLength < kBatchMax && KeyWaiting()) {
        key = ReadEditorKey();
        if (!IsText(key)) {
          functionKey = true;
          break;
        }
        e.batch[e.batchLength++] = static_cast<char>(key.code);
      }
      PutBatch(e);
      if (!functionKey) continue;
    }
    LineEditorKey(e, key, where);
  }
}
