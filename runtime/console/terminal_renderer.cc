#include "runtime/console/terminal_renderer.h"

#include <charconv>

#include "runtime/console/cp437.h"

void TerminalRenderer::Start(int width, int rows, bool utf8) {
  width_ = width;
  rows_ = rows;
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
  Begin();
  FlushScrolls();
  MoveTo(row, column);
  for (unsigned char c : cells) out_ += glyphs_[c];
  cursorColumn_ += static_cast<int>(cells.size());
  // After the last column the terminal's own wrap state is not ours to rely on.
  if (cursorColumn_ > width_) cursorRow_ = cursorColumn_ = 0;
}

void TerminalRenderer::ScrollUp(int bottom) {
  Begin();
  if (pendingScrolls_ > 0 && bottom != scrollBottom_) FlushScrolls();
  scrollBottom_ = bottom;
  ++pendingScrolls_;
}

void TerminalRenderer::ClearRows(int first, int last) {
  Begin();
  FlushScrolls();
  for (int r = first; r <= last; ++r) {
    MoveTo(r, 1);
    out_ += "\x1b[2K";
  }
}

void TerminalRenderer::ClearAll() {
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
  if (shape == shape_) return;
  Begin();
  shape_ = shape;
  AppendShape(shape);
}

void TerminalRenderer::Resize(int width, int rows) {
  width_ = width;
  rows_ = rows;
}

void TerminalRenderer::Redraw(const std::function<std::string_view(int row)>& cellsOf) {
  if (!drawn_) return;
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
  if (!drawn_) return;
  out_ += "\x1b[0 q\x1b[?25h";
  shape_ = CursorShape::Underline;
}
