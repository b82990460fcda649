// Code page 437: the PC character set in which the programs hold every
// character, and its mapping to the host's characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The UTF-8 text of the glyph that the PC display shows for a byte: the
// glyphs of codes 0..31 and 127 (1 is U+263A, 3 is U+2665, 0 is a blank),
// ASCII for 32..126, and code page 437 for 128..255 (176 is U+2591).
std::string_view Cp437Glyph(uint8_t code);

// The code page 437 code of a Unicode character: the code whose glyph it is
// (U+263A gives 1, U+2302 gives 127, U+00E9 gives 130), or -1 when the code
// page lacks it. ASCII 32..126 map to themselves, so the blank gives 32;
// U+0000 gives 0. The other control characters U+0001..U+001F and U+007F
// are no glyphs and give -1.
int Cp437FromUnicode(char32_t character);

// Converts a code page 437 byte string to UTF-8 and back, for text that
// crosses the host boundary (file names). Unlike the display, these treat the
// codes 0..31 and 127 as the plain control characters U+0000..U+001F and
// U+007F, so every byte string survives the way there and back. FromUtf8
// also takes the glyphs of those codes (U+263A gives the byte 1). It gives
// false, leaving *text unchanged, when the text is not valid UTF-8 or holds
// a character that the code page lacks.
std::string Cp437ToUtf8(std::string_view text);
bool Cp437FromUtf8(std::string_view utf8, std::string* text);

// Converts UTF-8 to code page 437 for showing it (host names in a listing),
// losing what cannot be shown: a character that the code page lacks, each
// byte of a malformed sequence, and a character that would give a control
// code (0..31 or 127, which act on the console instead of showing) become
// "?" each.
std::string Cp437ShownFromUtf8(std::string_view utf8);
// The same for a byte string that is already code page 437: only the
// control codes become "?".
std::string Cp437Shown(std::string_view text);

// Decodes one UTF-8 character whose lead byte has been read; each
// continuation byte comes from next(), which gives a negative value when
// none is there. Returns the character, or -1 when the bytes do not form a
// well-formed one (an overlong form, a surrogate, beyond U+10FFFF); a byte
// that breaks the character off is consumed with it.
int32_t DecodeUtf8Character(uint8_t lead, const std::function<int()>& next);
