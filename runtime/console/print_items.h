// Print items: a string, an integer or a real printed with a print mode.
// The rules are the same on both output routes (the screen and standard
// output) and kept here once: the fit rule before the item, the item's
// text through the route's character writer, then the mode (nothing, spaces
// to the next 14-column print zone, or a line end).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/console/number_form.h"

enum class PrintMode { Continue, NextZone, EndLine };

// Print zones are this many columns wide.
inline constexpr int kZoneWidth = 14;

// The fit rule: an item of length characters that does not fit in the rest
// of a line of width columns that already holds used characters starts on
// the next line. At column 1 no line end comes first, however long the item.
constexpr bool NeedsLineEndBefore(int used, int width, int length) {
  // The same as used > 0 && (used > width || width - used < length).
  return used > 0 && used + length > width;
}

// The spaces to the next zone start for the first 256 columns of a line,
// looked up rather than divided for.
inline constexpr std::array<uint8_t, 256> kSpacesToZone = [] {
  std::array<uint8_t, 256> spaces{};
  for (int i = 0; i < 256; ++i) spaces[i] = static_cast<uint8_t>(kZoneWidth - i % kZoneWidth);
  return spaces;
}();

// NextZone after an item, with used characters on the line: the spaces up
// to the next zone start while a whole zone is left after it (1 to 14), or
// 0 for a line end, or -1 for nothing at all (an empty line stays as it is).
constexpr int ZoneSpaces(int used, int width) {
  int p = static_cast<unsigned>(used) < kSpacesToZone.size() ? kSpacesToZone[used]
                                                             : kZoneWidth - used % kZoneWidth;
  // The same as used <= width && width - used >= p + kZoneWidth.
  if (used + p + kZoneWidth <= width) return p;
  return used != 0 ? 0 : -1;
}

// These run for every item of a listing: they are inlined into each print
// call, where the mode and often the text are known.

// The mode after an item. Route offers LineUsed(), WriteBlanks() (up to 16
// blanks) and LineEnd().
template <typename Route>
[[gnu::always_inline]] inline void EndItem(Route& route, int width, PrintMode mode) {
  switch (mode) {
    case PrintMode::Continue: break;
    case PrintMode::NextZone: {
      int spaces = ZoneSpaces(route.LineUsed(), width);
      if (spaces > 0) {
        route.WriteBlanks(spaces);
      } else if (spaces == 0) {
        route.LineEnd();
      }
      break;
    }
    case PrintMode::EndLine: route.LineEnd(); break;
  }
}

// Prints one item on route, a line width columns wide. Route offers, besides
// what EndItem needs, WriteText() (control codes act) and WritePlain() (text
// without control codes). plain says that text holds no control code.
template <typename Route>
[[gnu::always_inline]] inline void PrintItem(Route& route, int width, std::string_view text,
                                             PrintMode mode, bool plain) {
  if (NeedsLineEndBefore(route.LineUsed(), width, static_cast<int>(text.size()))) {
    route.LineEnd();
  }
  if (plain) {
    route.WritePlain(text);
  } else {
    route.WriteText(text);
  }
  EndItem(route, width, mode);
}

// The same for an item whose text format writes straight into the route's
// output: format(out) may fill room bytes there and returns the count of
// those that are its text, which holds no control codes. For a Route that offers Reserve() and Advance()
// (see output_stream.h), whose LineEnd writes its two bytes where the next
// byte goes. The text is written first; in the rare case that the fit rule
// asks for a line end, the text moves on by the line end's two bytes, all
// within the room reserved.
template <typename Route, typename Format>
[[gnu::always_inline]] inline void PrintFormattedItem(Route& route, int width, size_t room,
                                                      Format format, PrintMode mode) {
  char* at = route.Reserve(room + 2);
  const size_t length = format(at);
  if (NeedsLineEndBefore(route.LineUsed(), width, static_cast<int>(length))) {
    std::memmove(at + 2, at, length);
    route.LineEnd();
    at += 2;
  }
  route.Advance(at + length);
  EndItem(route, width, mode);
}

// Text of the program's own, known when the program is built to hold no
// control code (the literals of a record line): printed whole, without a
// look at each byte. A literal with a control code does not compile.
class PlainText {
 public:
  template <size_t N>
  consteval explicit PlainText(const char (&text)[N]) : text_(text, N - 1) {
    for (char c : text_) {
      if (static_cast<unsigned char>(c) < 32) throw "plain text holds a control code";
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The three print operations on one route, a line width columns wide. The
// number forms come from number_form.h; on a route that takes text
// formatted in place (Reserve and Advance) they are written straight there.
template <typename Route>
class ItemPrinter {
 public:
  ItemPrinter(Route& route, int width) : route_(route), width_(width) {}

  [[gnu::always_inline]] void PrintString(std::string_view text, PrintMode mode) {
    PrintItem(route_, width_, text, mode, false);
  }
  [[gnu::always_inline]] void PrintString(PlainText text, PrintMode mode) {
    PrintItem(route_, width_, text.text(), mode, true);
  }
  [[gnu::always_inline]] void PrintInteger(int64_t value, PrintMode mode) {
    PrintNumber(IntegerForm<int64_t>{value}, mode);
  }
  [[gnu::always_inline]] void PrintInteger(int32_t value, PrintMode mode) {
    PrintNumber(IntegerForm<int32_t>{value}, mode);
  }
  [[gnu::always_inline]] void PrintReal(double value, PrintMode mode) {
    PrintNumber(RealForm{value}, mode);
  }

 private:
  // The number forms, written where they are asked for.
  template <typename Integer>
  struct IntegerForm {
    Integer value;
    size_t operator()(char* out) const { return FormatInteger(value, out); }
  };
  struct RealForm {
    double value;
    size_t operator()(char* out) const { return FormatReal(value, out); }
  };

  template <typename Format>
  [[gnu::always_inline]] void PrintNumber(Format format, PrintMode mode) {
    if constexpr (requires(Route& r) { r.Reserve(size_t{1}); }) {
      PrintFormattedItem(route_, width_, kNumberFormRoom, format, mode);
    } else {
      char text[kNumberFormRoom];
      PrintItem(route_, width_, std::string_view(text, format(text)), mode, true);
    }
  }

  Route& route_;
  int width_;
};
