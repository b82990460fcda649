/*
 * Keeps the screen as a row-major byte grid of width x rows cells, with a 1-based cursor whose
 * column width + 1 is the pending wrap state. WriteText splits text into acting control codes,
 * handled by ControlCode, and runs of glyphs copied by PutGlyphs. LineEnd wraps, and
 * ScrollTextArea scrolls only rows 1..rows-1, so row R changes only through clearing and the
 * function-key line. Each cell change is also handed to the renderer when one is set. Most entry
 * points call Settle first, so the start position is asked for once, lazily; Clear marks it
 * settled without asking.
 */
#include "runtime/console/screen.h"

#include <algorithm>
#include <cstring>

namespace {

// What the character writer does with codes below 32: kGlyph means a glyph
// like any printable character.
enum ScreenControl : uint8_t {
  kGlyph, kBell, kTab, kLineEnd, kHome, kFormFeed, kRight, kLeft, kUp, kDown
};
// Codes below 32 with no action here, and every byte of 32 and above, fall to kGlyph and are drawn
// as characters.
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

// A run of glyphs in WriteText breaks only at one of the nine acting codes.
bool IsControl(uint8_t c) { return c < 32 && ScreenControlOf(c) != kGlyph; }

}  // namespace

void Screen::Start(int width, int rows, TerminalRenderer* renderer, StartPosition startPosition) {
  width_ = width;
  rows_ = rows;
  renderer_ = renderer;
  startPosition_ = std::move(startPosition);
  cells_.assign(static_cast<size_t>(width_) * rows_, ' ');
  row_ = column_ = 1;
  settled_ = false;
  written_ = false;
  scrolls_ = 0;
  functionKeyLine_ = false;
}

void Screen::Resize(int width, int rows) {
  if (width == width_ && rows == rows_) return;
  // Before the start position is known the screen holds nothing yet.
  int drop = settled_ ? std::max(0, std::min(row_, rows_ - 1) - (rows - 1)) : 0;
  std::vector<uint8_t> cells(static_cast<size_t>(width) * rows, ' ');
  int keep = std::min(width, width_);
  // Only text-area rows are copied, each cut or padded to keep columns. Row R comes back only
  // through DrawFunctionKeyLine below.
  for (int r = 1; r <= rows - 1 && r + drop <= rows_ - 1; ++r) {
    std::memcpy(&cells[static_cast<size_t>(r - 1) * width], RowCells(r + drop),
                static_cast<size_t>(keep));
  }
  cells_ = std::move(cells);
  width_ = width;
  rows_ = rows;
  row_ = std::clamp(row_ - drop, 1, rows_);
  column_ = std::clamp(column_, 1, width_ + 1);
  if (renderer_) renderer_->Resize(width, rows);
  if (functionKeyLine_) DrawFunctionKeyLine();
}

void Screen::Redraw() {
  if (!renderer_) return;
  // The renderer asks for each row in turn. Trailing blanks are left out, so a blank row yields an
  // empty view.
  renderer_->Redraw([this](int row) {
    std::string_view cells(reinterpret_cast<const char*>(RowCells(row)),
                           static_cast<size_t>(width_));
    size_t end = cells.find_last_not_of(' ');
    return cells.substr(0, end == std::string_view::npos ? 0 : end + 1);
  });
}

// The cursor's start position: where the terminal's cursor stands, found on
// the first use of the screen unless Clear comes first. A start on row R
// moves up to the text area's last row, which scrolls.
void Screen::Settle() {
  settled_ = true;
  if (!renderer_) return;
  // With no callback, or no answer from it, the cursor is taken to stand on row R, column 1.
  std::optional<ScreenPosition> at = startPosition_ ? startPosition_() : std::nullopt;
  if (at) {
    row_ = std::clamp(at->row, 1, rows_);
    column_ = std::clamp(at->column, 1, width_);
  } else {
    row_ = rows_;
    column_ = 1;
  }
  // Row R lies outside the text area. A start there scrolls once and leaves the cursor on the last
  // text row.
  if (row_ == rows_) {
    row_ = rows_ - 1;
    ScrollTextArea();
  }
}

void Screen::ScrollTextArea() {
  int last = rows_ - 1;
  // With a text area of one row, nothing moves and that row is only blanked.
  if (last > 1) {
    std::memmove(RowCells(1), RowCells(2), static_cast<size_t>(last - 1) * width_);
  }
  std::memset(RowCells(last), ' ', width_);
  if (renderer_) renderer_->ScrollUp(last);
  ++scrolls_;
  written_ = true;
}

void Screen::BlankRows(int first, int last) {
  std::memset(RowCells(first), ' ', static_cast<size_t>(last - first + 1) * width_);
  if (renderer_) renderer_->ClearRows(first, last);
  written_ = true;
}

void Screen::PutGlyphs(std::string_view cells) {
  // The caller must make the cells fit from column_ to the row's end. WriteText ensures this with
  // its room count, and the tab case with its wrap check.
  std::memcpy(RowCells(row_) + column_ - 1, cells.data(), cells.size());
  if (renderer_) renderer_->Put(row_, column_, cells);
  column_ += static_cast<int>(cells.size());
  written_ = true;
}

void Screen::ControlCode(uint8_t c) {
  int w = width_;
  switch (ScreenControlOf(c)) {
    case kGlyph: break;
    case kBell: Bell(); return;
    case kTab:
      // Spaces up to the next column 8k + 1. A screen narrower than 8
      // columns has no such column after column 1: there the tab ends at
      // the end of the row.
      do {
        if (column_ > w) LineEnd();
        PutGlyphs(" ");
      } while ((column_ - 1) % 8 != 0 && !(w < 8 && column_ > w));
      return;
    case kLineEnd: LineEnd(); return;
    case kHome: row_ = column_ = 1; return;
    case kFormFeed:
      // Row R keeps its content: only the text area is blanked.
      BlankRows(1, rows_ - 1);
      row_ = column_ = 1;
      return;
    case kRight:
      // From column w, or the pending wrap at w + 1, Right goes to column 1 of the next row. On
      // the last text row it stays on column w.
      if (column_ < w) {
        ++column_;
      } else if (row_ < rows_ - 1) {
        ++row_;
        column_ = 1;
      } else {
        column_ = w;
      }
      return;
    case kLeft: {
      // The pending wrap counts as column w, so Left from there lands on w - 1.
      int col = std::min(column_, w);
      if (col > 1) {
        column_ = col - 1;
      } else if (row_ > 1) {
        --row_;
        column_ = w;
      } else {
        column_ = 1;
      }
      return;
    }
    case kUp:
      // Up and Down drop a pending wrap to column w. Down never enters row R.
      column_ = std::min(column_, w);
      if (row_ > 1) --row_;
      return;
    case kDown:
      column_ = std::min(column_, w);
      if (row_ < rows_ - 1) ++row_;
      return;
  }
}

void Screen::WriteText(std::string_view text) {
  if (!settled_) Settle();
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<uint8_t>(text[i]);
    if (IsControl(c)) {
      ControlCode(c);
      ++i;
      continue;
    }
    // A wrap is made only when a glyph follows. Text that ends exactly at column W leaves the
    // cursor at W + 1 without scrolling yet.
    if (column_ > width_) LineEnd();
    // The longest run of glyphs that fits in the rest of the row goes in one block.
    size_t room = static_cast<size_t>(width_ - column_ + 1);
    size_t run = i;
    while (run < text.size() && run - i < room && !IsControl(static_cast<uint8_t>(text[run]))) {
      ++run;
    }
    PutGlyphs(text.substr(i, run - i));
    i = run;
  }
}

void Screen::LineEnd() {
  if (!settled_) Settle();
  column_ = 1;
  // The >= also catches a cursor set on row R, which moves back to rows - 1 before the scroll.
  if (row_ >= rows_ - 1) {
    row_ = rows_ - 1;
    ScrollTextArea();
  } else {
    ++row_;
  }
}

int Screen::LineUsed() {
  if (!settled_) Settle();
  // Returns width while the wrap is pending.
  return column_ - 1;
}

void Screen::Clear() {
  settled_ = true;
  std::fill(cells_.begin(), cells_.end(), ' ');
  if (renderer_) renderer_->ClearAll();
  written_ = true;
  if (functionKeyLine_) DrawFunctionKeyLine();
  row_ = column_ = 1;
}

ScreenPosition Screen::Cursor() {
  if (!settled_) Settle();
  return {row_, column_};
}

void Screen::SetCursor(ScreenPosition position) {
  if (!settled_) Settle();
  row_ = std::clamp(position.row, 1, rows_);
  // Unlike the writer, SetCursor may place the cursor on row R.
  column_ = std::clamp(position.column, 1, width_ + 1);
}

void Screen::PutCells(int row, int column, std::string_view cells) {
  // A start outside the screen is ignored, and cells past the row's end are cut. This does not
  // settle the cursor.
  if (row < 1 || row > rows_ || column < 1 || column > width_) return;
  cells = cells.substr(0, static_cast<size_t>(width_ - column + 1));
  std::memcpy(RowCells(row) + column - 1, cells.data(), cells.size());
  if (renderer_) renderer_->Put(row, column, cells);
  written_ = true;
}

uint8_t Screen::Cell(int row, int column) const { return RowCells(row)[column - 1]; }

std::string Screen::RowText(int row) const {
  std::string text(reinterpret_cast<const char*>(RowCells(row)), static_cast<size_t>(width_));
  // On an all-blank row, npos + 1 wraps to 0 and the whole string is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void Screen::SetCursorShape(CursorShape shape) {
  if (renderer_) renderer_->SetCursorShape(shape);
}

void Screen::Bell() {
  if (renderer_) renderer_->Bell();
}

void Screen::DrawFunctionKeyLine() {
  std::string line(static_cast<size_t>(width_), ' ');
  // Labels start at columns 1, 9, 17 and so on: width 80 gives keys 1..10, and a width under 8
  // gives a blank line.
  for (int k = 1; k <= width_ / 8; ++k) {
    std::string number = std::to_string(k);
    line.replace(static_cast<size_t>((k - 1) * 8), number.size(), number);
  }
  PutCells(rows_, 1, line);
}

void Screen::SetFunctionKeyLine(bool on) {
  functionKeyLine_ = on;
  if (on) {
    DrawFunctionKeyLine();
  } else {
    BlankRows(rows_, rows_);
  }
}

void Screen::Restore() {
  // When nothing was written, row R is left as the terminal showed it.
  if (written_) {
    BlankRows(rows_, rows_);
    functionKeyLine_ = false;
  }
  // The cursor comes back with its default shape whenever the terminal was
  // drawn on, if only to show the cursor for line input.
  if (renderer_) renderer_->End();
}
