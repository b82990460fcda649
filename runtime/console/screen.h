// The screen model: W x R character cells and the cursor, with the
// character writer that puts text into the cells (control codes act, the
// text wraps at column W and the text area, rows 1..R-1, scrolls). Row R
// lies below the text area; only clearing and the function-key label line
// write there. Every change is also handed to the terminal renderer when a
// terminal shows the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/terminal_renderer.h"

struct ScreenPosition {
  int row;
  int column;  // width + 1 is the pending wrap state
};

class Screen {
 public:
  // Where the terminal's cursor stands when the program starts, or nothing
  // when that cannot be learnt.
  using StartPosition = std::function<std::optional<ScreenPosition>()>;

  // A blank screen of width x rows. With a renderer, every change is drawn
  // on the terminal, and the cursor starts where the terminal's stands
  // (asked of startPosition on the first use that is not Clear); without
  // one, the cursor starts on row 1, column 1.
  void Start(int width, int rows, TerminalRenderer* renderer, StartPosition startPosition);

  int Width() const { return width_; }
  int Rows() const { return rows_; }

  // A screen of width x rows from now on, keeping the rows around the
  // cursor: when there are fewer rows, rows leave at the top so that the
  // cursor's row stays in the text area; rows are cut or padded with blanks
  // to the new width; the cursor stays within the screen (the pending wrap
  // state included), and the function-key label line moves to the new row
  // R. Nothing is drawn: Redraw follows.
  void Resize(int width, int rows);
  // Draws the whole screen anew on the terminal, once the program has drawn
  // on it: after a resize, or when the terminal's picture may have been
  // overwritten (a job-control stop).
  void Redraw();

  // The character writer: glyphs go into cells, control codes act.
  void WriteText(std::string_view text);
  // The same for text without control codes.
  void WritePlain(std::string_view text) { WriteText(text); }
  void WriteBlanks(int count) {
    WriteText(std::string_view("                ", static_cast<size_t>(count)));
  }
  void LineEnd();
  // Characters already on the cursor's row: cursor column - 1.
  int LineUsed();

  // Blanks the screen (row R too, or draws the function-key label line
  // there while it is on) and puts the cursor on row 1, column 1.
  void Clear();
  // The row in which the next character will be written.
  int CursorRow() {
    if (!settled_) Settle();
    if (column_ > width_) return row_ < rows_ - 1 ? row_ + 1 : rows_ - 1;
    return row_;
  }

  ScreenPosition Cursor();
  // The cursor as it stands, without settling its start position first.
  ScreenPosition CursorAsIs() const { return {row_, column_}; }
  void SetCursor(ScreenPosition position);
  // Puts characters into cells of one row from column on, showing every code
  // as its glyph; the cursor does not move.
  void PutCells(int row, int column, std::string_view cells);
  uint8_t Cell(int row, int column) const;
  // The text of one screen row, trailing blanks removed.
  std::string RowText(int row) const;
  // How many times the text area has scrolled since start.
  long ScrollCount() const { return scrolls_; }
  // Whether the program has changed the screen.
  bool Written() const { return written_; }

  void SetCursorShape(CursorShape shape);
  void Bell();

  // The function-key label line on row R: numbers of the first W/8 keys.
  void SetFunctionKeyLine(bool on);
  bool FunctionKeyLineOn() const { return functionKeyLine_; }

  // The screen as the program found it: row R blank again when the program
  // drew on the screen, and the cursor shown with its default shape.
  void Restore();

 private:
  uint8_t* RowCells(int row) { return &cells_[static_cast<size_t>(row - 1) * width_]; }
  const uint8_t* RowCells(int row) const { return &cells_[static_cast<size_t>(row - 1) * width_]; }
  void Settle();
  void ScrollTextArea();
  void BlankRows(int first, int last);
  void PutGlyphs(std::string_view cells);
  void ControlCode(uint8_t c);
  void DrawFunctionKeyLine();

  int width_ = 80;
  int rows_ = 25;
  TerminalRenderer* renderer_ = nullptr;
  StartPosition startPosition_;
  bool settled_ = false;  // the cursor's start position is known
  bool written_ = false;
  std::vector<uint8_t> cells_;  // rows x width, row-major
  int row_ = 1;
  int column_ = 1;
  long scrolls_ = 0;
  bool functionKeyLine_ = false;
};
