// Code page 437 glyphs and their conversion to and from UTF-8. The glyphs of
// the control codes come from a small table; those of 128..255 from the
// host's iconv, built once on first use.
#include "runtime/console/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace {

// The pictures that the PC display shows for the control codes 0..31; code 0
// is a blank.
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0..7
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 8..15
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16..23
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 24..31
};
constexpr char32_t kDeleteGlyph = 0x2302;  // code 127

// The glyph shown for a code of 128..255 when the host cannot convert it.
constexpr char kUnknownGlyph[] = "?";

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes the UTF-8 character that starts at *pos and moves *pos past it;
// -1 when it is not well formed.
int32_t DecodeUtf8(std::string_view text, size_t* pos) {
  const auto lead = static_cast<uint8_t>(text[(*pos)++]);
  if (lead < 0x80) return lead;
  return DecodeUtf8Character(lead, [&]() -> int {
    return *pos < text.size() ? static_cast<uint8_t>(text[(*pos)++]) : -1;
  });
}

// Converts one code of 128..255 with iconv; "?" when iconv fails or gives
// anything other than a single non-ASCII character.
std::string ConvertHighCode(iconv_t converter, uint8_t code) {
  char in = static_cast<char>(code);
  char out[8];
  char* inPointer = &in;
  char* outPointer = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0) {
    return kUnknownGlyph;
  }
  std::string glyph(out, static_cast<size_t>(outPointer - out));
  size_t pos = 0;
  if (glyph.empty() || DecodeUtf8(glyph, &pos) < 0x80 || pos != glyph.size()) {
    return kUnknownGlyph;
  }
  return glyph;
}

using GlyphTable = std::array<std::string, 256>;

GlyphTable BuildGlyphs() {
  GlyphTable glyphs;
  for (int code = 0; code < 128; ++code) {
    if (code < 32) {
      AppendUtf8(kControlGlyphs[code], &glyphs[code]);
    } else if (code == 127) {
      AppendUtf8(kDeleteGlyph, &glyphs[code]);
    } else {
      glyphs[code] = std::string(1, static_cast<char>(code));
    }
  }
  iconv_t converter = iconv_open("UTF-8", "CP437");
  const bool haveConverter = converter != reinterpret_cast<iconv_t>(-1);
  for (int code = 128; code < 256; ++code) {
    glyphs[code] = haveConverter ? ConvertHighCode(converter, static_cast<uint8_t>(code))
                                 : std::string(kUnknownGlyph);
  }
  if (haveConverter) iconv_close(converter);
  return glyphs;
}

const GlyphTable& Glyphs() {
  static const GlyphTable glyphs = BuildGlyphs();
  return glyphs;
}

// Every glyph's character with its code, sorted by character. Where two
// codes share a character (only when iconv was missing and several codes
// show "?"), the lower code comes first and wins.
using ReverseTable = std::vector<std::pair<char32_t, uint8_t>>;

ReverseTable BuildReverse() {
  ReverseTable table;
  table.reserve(256);
  table.emplace_back(0, 0);  // code 0 shows as a blank but comes from U+0000
  for (int code = 1; code < 256; ++code) {
    const std::string& glyph = Glyphs()[code];
    size_t pos = 0;
    const int32_t c = DecodeUtf8(glyph, &pos);
    if (c >= 0) table.emplace_back(static_cast<char32_t>(c), static_cast<uint8_t>(code));
  }
  std::stable_sort(table.begin(), table.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return table;
}

const ReverseTable& Reverse() {
  static const ReverseTable table = BuildReverse();
  return table;
}

// Whether a code crosses the host boundary of a string as the plain control
// character rather than as its glyph.
bool IsControlCode(uint32_t code) { return code < 0x20 || code == 0x7F; }

}  // namespace

std::string_view Cp437Glyph(uint8_t code) { return Glyphs()[code]; }

int Cp437FromUnicode(char32_t character) {
  const ReverseTable& table = Reverse();
  const auto it = std::lower_bound(table.begin(), table.end(), character,
                                   [](const auto& entry, char32_t c) { return entry.first < c; });
  if (it == table.end() || it->first != character) return -1;
  return it->second;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    const auto code = static_cast<uint8_t>(byte);
    if (IsControlCode(code)) {
      out.push_back(byte);
    } else {
      out.append(Cp437Glyph(code));
    }
  }
  return out;
}

bool Cp437FromUtf8(std::string_view utf8, std::string* text) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const int32_t c = DecodeUtf8(utf8, &pos);
    if (c < 0) return false;
    const int code =
        IsControlCode(static_cast<uint32_t>(c)) ? c : Cp437FromUnicode(static_cast<char32_t>(c));
    if (code < 0) return false;
    out.push_back(static_cast<char>(code));
  }
  *text = std::move(out);
  return true;
}

std::string Cp437Shown(std::string_view text) {
  std::string out(text);
  for (char& byte : out) {
    if (IsControlCode(static_cast<uint8_t>(byte))) byte = '?';
  }
  return out;
}

std::string Cp437ShownFromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const size_t start = pos;
    const int32_t c = DecodeUtf8(utf8, &pos);
    if (c < 0) {
      // One "?" for the lead byte; what follows it is read afresh.
      pos = start + 1;
      out.push_back('?');
      continue;
    }
    const int code = Cp437FromUnicode(static_cast<char32_t>(c));
    out.push_back(code < 0 || IsControlCode(static_cast<uint32_t>(code)) ? '?'
                                                                       : static_cast<char>(code));
  }
  return out;
}

int32_t DecodeUtf8Character(uint8_t lead, const std::function<int()>& next) {
  int length;
  char32_t c;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    c = lead & 0x07;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    const int byte = next();
    if (byte < 0x80 || byte > 0xBF) return -1;
    c = (c << 6) | static_cast<char32_t>(byte & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return static_cast<int32_t>(c);
}
