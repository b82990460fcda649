// Checks that the fuzz targets make on every input. A failed check aborts,
// which libFuzzer reports as a crash and keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

[[noreturn]] inline void CheckFailed(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "check failed: %s\n", what);
  if (!detail.empty()) {
    std::string shown;
    for (unsigned char c : detail.substr(0, 400)) {
      if (c >= 32 && c < 127) {
        shown += static_cast<char>(c);
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        shown += hex;
      }
    }
    std::fprintf(stderr, "  %s\n", shown.c_str());
  }
  std::abort();
}

inline void Check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) CheckFailed(what, detail);
}

// What the console sends to the terminal: the control sequences that the
// renderer makes, the bell, line feeds inside a scrolling region, and the
// glyphs of the cells: valid UTF-8 (or printable ASCII only, outside a UTF-8
// locale). No other control byte may reach the terminal, so no byte of a
// worksheet or of a typed text can act there as a control code. A teletype
// (a terminal without cursor addressing) gets no control sequence at all,
// only glyphs, CR, LF, backspaces and the bell. Returns whether the bytes
// leave the cursor visible (it is unless hidden).
[[clang::no_sanitize("coverage")]] inline bool CheckTerminalBytes(std::string_view out, bool utf8,
                                                                   bool teletype = false) {
  bool cursorVisible = true;
  size_t i = 0;
  while (i < out.size()) {
    auto c = static_cast<unsigned char>(out[i]);
    if (teletype && c == 0x1b) CheckFailed("control sequence sent to a dumb terminal", out.substr(i));
    if (teletype && (c == '\r' || c == '\b')) {
      ++i;
      continue;
    }
    if (c == 0x1b) {
      if (i + 1 >= out.size() || out[i + 1] != '[')
        CheckFailed("escape without CSI", out.substr(i));
      size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' ||
                                out[j] == '?' || out[j] == ' ')) {
        ++j;
      }
      if (j >= out.size()) CheckFailed("control sequence cut off", out.substr(i));
      const char final = out[j];
      if (final != 'm' && final != 'l' && final != 'h' && final != 'H' && final != 'J' &&
          final != 'K' && final != 'r' && final != 'q' && final != 'n') {
        CheckFailed("unexpected control sequence", out.substr(i, j + 1 - i));
      }
      if ((final == 'h' || final == 'l') && j == i + 5 && out[i + 2] == '?' && out[i + 3] == '2' &&
          out[i + 4] == '5') {
        cursorVisible = final == 'h';
      }
      i = j + 1;
      continue;
    }
    if (c == '\a' || c == '\n') {
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7f) CheckFailed("control byte sent to the terminal", out.substr(i));
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (!utf8) CheckFailed("byte above 127 outside a UTF-8 locale", out.substr(i));
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length < 2 || c >= 0xF5) CheckFailed("bad UTF-8 lead byte", out.substr(i));
    if (i + length > out.size()) CheckFailed("UTF-8 character cut off", out.substr(i));
    for (size_t k = 1; k < length; ++k) {
      auto d = static_cast<unsigned char>(out[i + k]);
      if (d < 0x80 || d > 0xBF) CheckFailed("bad UTF-8 continuation byte", out.substr(i));
    }
    i += length;
  }
  return cursorVisible;
}
