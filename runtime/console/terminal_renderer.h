// Draws the console's screen model on a real terminal with ECMA-48 / xterm
// control sequences, on the normal screen so that what was shown stays
// visible after the program. Every change is collected in one buffer and
// handed out in one piece when the console flushes.
//
// A terminal that does not address the cursor gets no control sequence at
// all: the screen is drawn as a teletype shows it, in the order it is
// written. The print head stands on one line, which shows one row of the
// screen; a row further down starts new lines (CR LF), a change further left
// on the line goes back by backspaces (or CR and the row retyped), and a
// change on a row above, which a teletype cannot reach, prints that row
// again on a new line. Row R, below the text area, is not shown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class CursorShape { Hidden, Underline, Block };

class TerminalRenderer {
 public:
  // width x rows cells; utf8 selects code page 437 glyphs, otherwise
  // printable ASCII shows as is and every other byte as "?". Without
  // addressesCursor the terminal is drawn on as a teletype.
  void Start(int width, int rows, bool utf8, bool addressesCursor = true);

  // Whether anything has been drawn since Start.
  bool Drawn() const { return drawn_; }

  // The terminal's window has width x rows cells from now on.
  void Resize(int width, int rows);
  // Draws the whole screen anew, once anything has been drawn: what was
  // collected and not written yet is dropped, the terminal is erased, the
  // cells of every row (cellsOf, trailing blanks left out) are put again,
  // and the colours and the cursor's shape are set afresh.
  void Redraw(const std::function<std::string_view(int row)>& cellsOf);

  // Cells of one row from column on (1-based), one byte per cell.
  void Put(int row, int column, std::string_view cells);
  // Rows 1..bottom move up by one; bottom becomes blank.
  void ScrollUp(int bottom);
  void ClearRows(int first, int last);
  void ClearAll();
  void Bell();
  void SetCursorShape(CursorShape shape);

  // Everything collected so far, ending with the terminal's cursor at
  // (row, column); column width + 1 stands on column width. Empty when
  // nothing changed.
  std::string TakeOutput(int row, int column);

  // Shows the cursor with the terminal's default shape again.
  void End();

 private:
  void Begin();
  void FlushScrolls();
  void MoveTo(int row, int column);
  void AppendNumber(int n);
  void AppendShape(CursorShape shape);

  // The teletype.
  uint8_t* CellsOf(int row) { return &cells_[static_cast<size_t>(row - 1) * width_]; }
  void PrintCells(int row, int first, int last);
  void NewLine();
  void HeadDown(int row);
  void HeadToColumn(int column);
  void TeletypePut(int row, int column, std::string_view cells);
  void TeletypeBlank(int first, int last);

  int width_ = 80;
  int rows_ = 25;
  bool drawn_ = false;
  int cursorRow_ = 0;  // where the terminal's cursor is; 0 when unknown
  int cursorColumn_ = 0;
  int pendingScrolls_ = 0;
  int scrollBottom_ = 0;
  CursorShape shape_ = CursorShape::Hidden;
  std::string out_;
  std::array<std::string, 256> glyphs_;

  bool teletype_ = false;
  std::vector<uint8_t> cells_;  // the screen's text area as the teletype knows it
  // The print head: whether its line shows a row yet (a fresh line takes
  // the next row drawn), that row (0 or less once it has scrolled off the
  // top), its column, and whether anything was printed on the line.
  bool bound_ = false;
  int headRow_ = 0;
  int headColumn_ = 1;
  bool lineUsed_ = false;
};
