#include "runtime/console/terminal_renderer.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <utility>

#include "runtime/console/cp437.h"

void TerminalRenderer::Start(int width, int rows, bool utf8, bool addressesCursor) {
  width_ = width;
  rows_ = rows;
  teletype_ = !addressesCursor;
  cells_.assign(teletype_ ? static_cast<size_t>(width) * rows : 0, ' ');
  bound_ = false;
  headRow_ = 0;
  headColumn_ = 1;
  lineUsed_ = false;
  drawn_ = false;
  cursorRow_ = cursorColumn_ = 0;
  pendingScrolls_ = 0;
  shape_ = CursorShape::Hidden;
  out_.clear();
  for (int c = 0; c < 256; ++c) {
    auto code = static_cast<uint8_t>(c);
    if (utf8) {
      glyphs_[c] = std::string(Cp437Glyph(code));
    } else {
      glyphs_[c] = std::string(1, c >= 32 && c < 127 ? static_cast<char>(c) : '?');
    }
  }
}

void TerminalRenderer::Begin() {
  if (drawn_) return;
  drawn_ = true;
  // Default colours (attribute 7) and the hidden cursor for the whole run.
  out_ += "\x1b[0m\x1b[?25l";
}

void TerminalRenderer::AppendNumber(int n) {
  char digits[12];
  auto r = std::to_chars(digits, digits + sizeof digits, n);
  out_.append(digits, r.ptr);
}

void TerminalRenderer::MoveTo(int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  out_ += "\x1b[";
  AppendNumber(row);
  out_ += ';';
  AppendNumber(column);
  out_ += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
}

// Scrolls wait until something else is drawn, so that a run of them becomes
// one scrolling region with as many line feeds.
void TerminalRenderer::FlushScrolls() {
  if (pendingScrolls_ == 0) return;
  if (scrollBottom_ < 2) {
    // A scrolling region needs two rows: a text area of one row is blanked.
    pendingScrolls_ = 0;
    MoveTo(1, 1);
    out_ += "\x1b[2K";
    return;
  }
  out_ += "\x1b[1;";
  AppendNumber(scrollBottom_);
  out_ += 'r';
  cursorRow_ = cursorColumn_ = 0;
  MoveTo(scrollBottom_, 1);
  out_.append(static_cast<size_t>(pendingScrolls_), '\n');
  // Resetting the region homes the cursor.
  out_ += "\x1b[r";
  cursorRow_ = cursorColumn_ = 1;
  pendingScrolls_ = 0;
}

void TerminalRenderer::Put(int row, int column, std::string_view cells) {
  if (cells.empty()) return;
  if (teletype_) return TeletypePut(row, column, cells);
  Begin();
  FlushScrolls();
  MoveTo(row, column);
  for (unsigned char c : cells) out_ += glyphs_[c];
  cursorColumn_ += static_cast<int>(cells.size());
  // After the last column the terminal's own wrap state is not ours to rely on.
  if (cursorColumn_ > width_) cursorRow_ = cursorColumn_ = 0;
}

void TerminalRenderer::ScrollUp(int bottom) {
  if (teletype_) {
    // The rows move up under the print head: its line now shows the row
    // above, and a new line at the bottom is what a teletype does anyway.
    std::copy(cells_.begin() + width_, cells_.begin() + static_cast<std::ptrdiff_t>(bottom) * width_,
              cells_.begin());
    std::fill_n(CellsOf(bottom), width_, ' ');
    if (bound_ && headRow_ <= bottom) --headRow_;
    return;
  }
  Begin();
  if (pendingScrolls_ > 0 && bottom != scrollBottom_) FlushScrolls();
  scrollBottom_ = bottom;
  ++pendingScrolls_;
}

void TerminalRenderer::ClearRows(int first, int last) {
  if (teletype_) return TeletypeBlank(first, last);
  Begin();
  FlushScrolls();
  for (int r = first; r <= last; ++r) {
    MoveTo(r, 1);
    out_ += "\x1b[2K";
  }
}

void TerminalRenderer::ClearAll() {
  if (teletype_) return TeletypeBlank(1, rows_);
  Begin();
  pendingScrolls_ = 0;
  out_ += "\x1b[H\x1b[2J";
  cursorRow_ = cursorColumn_ = 1;
}

void TerminalRenderer::Bell() { out_ += '\a'; }

void TerminalRenderer::AppendShape(CursorShape shape) {
  switch (shape) {
    case CursorShape::Hidden: out_ += "\x1b[?25l"; break;
    case CursorShape::Underline: out_ += "\x1b[4 q\x1b[?25h"; break;
    case CursorShape::Block: out_ += "\x1b[2 q\x1b[?25h"; break;
  }
}

void TerminalRenderer::SetCursorShape(CursorShape shape) {
  if (shape == shape_ || teletype_) return;
  Begin();
  shape_ = shape;
  AppendShape(shape);
}

void TerminalRenderer::Resize(int width, int rows) {
  width_ = width;
  rows_ = rows;
  if (teletype_) {
    // A teletype knows nothing of a page of the new size: it goes on from a
    // fresh line, as if on a blank page.
    cells_.assign(static_cast<size_t>(width) * rows, ' ');
    if (bound_ && lineUsed_) NewLine();
    bound_ = false;
  }
}

void TerminalRenderer::Redraw(const std::function<std::string_view(int row)>& cellsOf) {
  // A teletype cannot draw its page anew; it goes on where it is.
  if (!drawn_ || teletype_) return;
  // Whatever was collected may have been meant for another size: it goes.
  // The scrolling region is reset, as a write cut off by a stop may have
  // left one, and the cursor stays hidden until the rows are drawn.
  out_.clear();
  pendingScrolls_ = 0;
  out_ += "\x1b[0m\x1b[?25l\x1b[r\x1b[H\x1b[2J";
  cursorRow_ = cursorColumn_ = 1;
  for (int row = 1; row <= rows_; ++row) Put(row, 1, cellsOf(row).substr(0, width_));
  if (shape_ != CursorShape::Hidden) AppendShape(shape_);
}

std::string TerminalRenderer::TakeOutput(int row, int column) {
  // The teletype's head follows the cursor down and along its row, so that
  // typing goes where the cursor stands and whatever comes after the
  // program starts on a new line; a row above is out of its reach.
  if (teletype_) {
    if (bound_ && row < rows_) {
      if (row > headRow_) HeadDown(row);
      if (row == headRow_) HeadToColumn(std::min(column, width_ + 1));
    }
    return std::exchange(out_, {});
  }
  FlushScrolls();
  // Before the first drawing the terminal's cursor stays where the program
  // found it (a bell alone draws nothing). Afterwards it follows the screen's
  // cursor, which matters on its own while the cursor is visible.
  if (drawn_) MoveTo(row, column > width_ ? width_ : column);
  std::string result;
  result.swap(out_);
  return result;
}

void TerminalRenderer::End() {
  if (!drawn_ || teletype_) return;
  out_ += "\x1b[0 q\x1b[?25h";
  shape_ = CursorShape::Underline;
}

// --- The teletype ---

// The cells first..last of a row as glyphs, at the head.
void TerminalRenderer::PrintCells(int row, int first, int last) {
  const uint8_t* cells = CellsOf(row);
  for (int c = first; c <= last; ++c) out_ += glyphs_[cells[c - 1]];
  if (last >= first) lineUsed_ = true;
}

void TerminalRenderer::NewLine() {
  out_ += "\r\n";
  headColumn_ = 1;
  lineUsed_ = false;
}

// Down to a row below the head's: a new line for each row, with the text
// of the rows passed on the way.
void TerminalRenderer::HeadDown(int row) {
  for (int r = std::max(headRow_, 0) + 1; r <= row; ++r) {
    NewLine();
    headRow_ = r;
    if (r == row) break;
    const uint8_t* cells = CellsOf(r);
    int last = width_;
    while (last > 0 && cells[last - 1] == ' ') --last;
    PrintCells(r, 1, last);
    headColumn_ = last + 1;
  }
}

// Along the head's line: forward over the row's text, back by backspaces,
// or by CR and the row retyped when that is shorter or the head stands
// after the last column, where terminals differ on what a backspace does.
void TerminalRenderer::HeadToColumn(int column) {
  if (column > headColumn_) {
    PrintCells(headRow_, headColumn_, column - 1);
  } else if (column < headColumn_) {
    int back = headColumn_ - column;
    if (headColumn_ <= width_ && back <= column) {
      out_.append(static_cast<size_t>(back), '\b');
    } else {
      out_ += '\r';
      PrintCells(headRow_, 1, column - 1);
    }
  }
  headColumn_ = column;
}

void TerminalRenderer::TeletypePut(int row, int column, std::string_view cells) {
  // Row R lies below the text area: the function-key label line does not
  // show on a teletype.
  if (row >= rows_) return;
  std::copy(cells.begin(), cells.end(), CellsOf(row) + column - 1);
  drawn_ = true;
  if (!bound_) {
    bound_ = true;
    headRow_ = row;
    headColumn_ = 1;
  } else if (row > headRow_) {
    HeadDown(row);
  } else if (row < headRow_) {
    // Out of reach above: the row is printed again on a new line.
    NewLine();
    headRow_ = row;
  }
  HeadToColumn(column);
  PrintCells(row, column, column + static_cast<int>(cells.size()) - 1);
  headColumn_ = column + static_cast<int>(cells.size());
}

// Blanked rows of the text area: when the head's row is among them, the
// next row drawn starts on a fresh line, as a cleared screen starts at its
// top.
void TerminalRenderer::TeletypeBlank(int first, int last) {
  last = std::min(last, rows_ - 1);
  if (first > last) return;
  std::fill(CellsOf(first), CellsOf(last) + width_, ' ');
  // Scrolls still waiting do not concern a teletype.
  pendingScrolls_ = 0;
  if (!bound_ || headRow_ < first || headRow_ > last) return;
  if (lineUsed_) NewLine();
  bound_ = false;
}
