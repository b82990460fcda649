#include "runtime/console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437Test, Glyphs) {
  const struct {
    uint8_t code;
    const char* glyph;
  } kCases[] = {
      {0, " "},       {1, "\u263A"},   {3, "\u2665"},  {7, "\u2022"},  {8, "\u25D8"},
      {10, "\u25D9"}, {13, "\u266A"},  {20, "\u00B6"}, {21, "\u00A7"}, {27, "\u2190"},
      {31, "\u25BC"}, {32, " "},       {65, "A"},      {126, "~"},     {127, "\u2302"},
      {128, "\u00C7"}, {130, "\u00E9"}, {176, "\u2591"}, {196, "\u2500"}, {225, "\u00DF"},
      {227, "\u03C0"}, {254, "\u25A0"}, {255, "\u00A0"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp437Glyph(c.code), c.glyph) << "code " << int{c.code};
  }
}

// Every code but 0 has a glyph of its own that leads back to it, and no
// code of 128..255 fell back to "?" (the host's converter works).
TEST(Cp437Test, EveryGlyphLeadsBack) {
  for (int code = 1; code < 256; ++code) {
    const std::string_view glyph = Cp437Glyph(static_cast<uint8_t>(code));
    if (code >= 128) {
      EXPECT_NE(glyph, "?") << "code " << code;
    }
    std::string back;
    ASSERT_TRUE(Cp437FromUtf8(glyph, &back)) << "code " << code;
    EXPECT_EQ(back, std::string(1, static_cast<char>(code))) << "code " << code;
  }
}

TEST(Cp437Test, FromUnicode) {
  const struct {
    char32_t character;
    int code;
  } kCases[] = {
      {0x0000, 0},    {0x0020, 32},  {0x0041, 65},  {0x263A, 1},  {0x25BC, 31},
      {0x2302, 127},  {0x00E9, 130}, {0x2591, 176}, {0x00A0, 255}, {0x20AC, -1},
      {0x0001, -1},   {0x007F, -1},  {0x00FF, 152}, {0x10FFFF, -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp437FromUnicode(c.character), c.code) << "U+" << std::hex << uint32_t{c.character};
  }
}

TEST(Cp437Test, StringsRoundTrip) {
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  std::string back;
  ASSERT_TRUE(Cp437FromUtf8(Cp437ToUtf8(all), &back));
  EXPECT_EQ(back, all);

  // Control codes cross as themselves, everything else as its glyph.
  EXPECT_EQ(Cp437ToUtf8("\x01" "A\x80\x7f\x1b"), "\x01" "A\u00C7\x7f\x1b");
  ASSERT_TRUE(Cp437FromUtf8("\u263A\u00E9\x01\u2302", &back));
  EXPECT_EQ(back, "\x01\x82\x01\x7f");
}

TEST(Cp437Test, FromUtf8Refuses) {
  const char* kCases[] = {
      "\u20AC",            // no such character in the code page
      "ab\xc3",            // cut off
      "\x80",              // stray continuation byte
      "\xc3" "A",          // continuation missing
      "\xc0\x80",          // overlong
      "\xe0\x80\xaf",      // overlong
      "\xed\xa0\x80",      // surrogate
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "a\xff" "b",         // never in UTF-8
  };
  for (const char* utf8 : kCases) {
    std::string text = "unchanged";
    EXPECT_FALSE(Cp437FromUtf8(utf8, &text)) << utf8;
    EXPECT_EQ(text, "unchanged");
  }
}

// For showing, whatever cannot be shown becomes "?": a missing character
// once, a malformed sequence once per byte, and control characters and the
// glyphs that stand for control codes, which would act on the console.
TEST(Cp437Test, ShownFromUtf8) {
  const struct {
    const char* utf8;
    const char* shown;
  } kCases[] = {
      {"caf\u00E9 \u2591", "caf\x82 \xb0"},
      {"\u20AC1", "?1"},
      {"\xf0\x9f\x98\x80", "?"},
      {"ab\xc3", "ab?"},
      {"\xc3" "A", "?A"},
      {"\xed\xa0\x80", "???"},
      {"a\xff" "b", "a?b"},
      {"a\nb\x7f", "a?b?"},
      {"\u263A\u266A\u2302", "???"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Cp437ShownFromUtf8(c.utf8), c.shown) << c.utf8;
  EXPECT_EQ(Cp437Shown("a\x01\x82\x7f"), "a?\x82?");
}

}  // namespace
