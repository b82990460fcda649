// The line editor of line input: one line of up to 255 characters, typed and
// edited on the screen from where the cursor stands, in overwrite or insert
// mode, with the PC editing keys.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/console/keys.h"
#include "runtime/frame/where.h"

inline constexpr int kLineMax = 255;
// Typed characters that arrive while more keys wait are put in together,
// this many at most.
inline constexpr int kBatchMax = 16;

// One line input: its state, created afresh by each call, and the editing
// that the keys do on it. While it lives, a new screen size moves the text
// with the row it starts on.
class LineEditor final : private ResizeListener {
 public:
  // Starts an empty line at the screen cursor, in overwrite mode.
  explicit LineEditor(Console& console);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  char text[kLineMax + 1] = {};  // the line so far, always followed by a zero byte
  uint16_t length = 0;
  uint16_t cursor = 0;  // index in the text where the next character goes
  bool insertMode = false;
  char batch[kBatchMax] = {};  // typed characters not yet in the text
  int batchLength = 0;
  bool done = false;  // Enter was pressed
  // The line came from standard input and cannot be taken as it came: it
  // ran past 255 characters, or held a character that code page 437 lacks.
  // Such keys cannot be refused one at a time there, so the line is refused
  // whole (InputLine); the bell sounds once, when it first happens.
  bool lineRefused = false;

  // Where the text stands: the cell offset of index 0 from row 1, column 1
  // (row by row, W cells each), as the screen stood before it had scrolled
  // any further than startScrolls times.
  long origin = 0;
  long startScrolls = 0;
  bool startsAtWrap = false;  // the text began in the pending wrap after column W
  int shown = 0;              // characters of the text drawn on the screen

  std::string_view Text() const { return {text, length}; }

  // Acts on one key as the editing table says; a text character goes into
  // the text at once. Ends the program on a user break (BreakProgram) and,
  // for Key::Kind::EndOfInput, with run-time error 62 raised at where.
  void PressKey(Key key, const Where& where);

  // Puts the visible cursor where the next character goes, with the shape of
  // the mode (underline in overwrite, block in insert mode), scrolling the
  // text area when that place lies below it.
  void ShowCursor();

  // Reads keys and edits the line until Enter. Typed characters that arrive
  // while further keys are waiting are collected and put in together. Leaves
  // the cursor hidden, standing right after the text (in the pending wrap
  // when the text ends in column W).
  void EditLine(const Where& where);

 private:
  void BeforeResize() override;
  void AfterResize() override;
  ScreenPosition PositionOf(int index, bool pendingWrap) const;
  void MakeVisible(int index);
  void Redraw(int from);
  void PutCharacters(const char* chars, int count);
  void DeleteAt(int index);
  void Truncate(int newLength);
  void PutBatch();
  void RefuseLine();
  void Finish();
  bool IsText(Key key) const;

  Console& console_;
  Screen& screen_;
  // Across a resize: the column where the text started, and how many rows
  // above the top of the screen that was.
  int anchorColumn_ = 1;
  int anchorAbove_ = 0;
};
