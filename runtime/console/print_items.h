// Print items: a string, an integer or a real printed with a print mode.
// The rules are the same on both output routes (the screen and standard
// output) and kept here once: the fit rule before the item, the item's
// text through the route's character writer, then the mode (nothing, spaces
// to the next 14-column print zone, or a line end).
#pragma once

#include <string_view>

enum class PrintMode { Continue, NextZone, EndLine };

// Print zones are this many columns wide.
inline constexpr int kZoneWidth = 14;

// Prints one item on route, a line width columns wide. Route offers
// LineUsed(), WriteText() (control codes act), WritePlain() (text without
// control codes) and LineEnd(). plain says that text holds no control code.
template <typename Route>
void PrintItem(Route& route, int width, std::string_view text, PrintMode mode, bool plain) {
  // Fit rule: an item that does not fit in the rest of a line that already
  // holds something starts on the next line.
  int u = route.LineUsed();
  int length = static_cast<int>(text.size());
  if (u > 0 && (u > width || width - u < length)) route.LineEnd();
  if (plain) {
    route.WritePlain(text);
  } else {
    route.WriteText(text);
  }
  switch (mode) {
    case PrintMode::Continue: break;
    case PrintMode::NextZone: {
      // Spaces to the next zone start while a whole zone is left after it;
      // otherwise the line ends.
      u = route.LineUsed();
      int p = kZoneWidth - u % kZoneWidth;
      if (u <= width && width - u >= p + kZoneWidth) {
        static constexpr char kSpaces[] = "              ";
        route.WritePlain(std::string_view(kSpaces, static_cast<size_t>(p)));
      } else if (u != 0) {
        route.LineEnd();
      }
      break;
    }
    case PrintMode::EndLine: route.LineEnd(); break;
  }
}
