// The console number form: the printed text of a number. One sign character
// (a blank for zero and positive values, "-" for negative ones), the
// number's text and one trailing blank.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest text either function writes: sign, 16 digits, point, "D+308",
// trailing blank; or sign, 19 digits, blank for the widest integer.
inline constexpr size_t kNumberFormMax = 32;
// The room that either function may fill, beyond the text too.
inline constexpr size_t kNumberFormRoom = 48;

// Writes the console number form of an integer to out (at least
// kNumberFormRoom bytes) and returns its length. Integers never take the
// exponent form: -32768 gives "-32768 ", 0 gives " 0 ".
size_t FormatInteger(int64_t value, char* out);
// The same for the integers of a worksheet, which all fit in 32 bits and
// take 32-bit arithmetic.
size_t FormatInteger(int32_t value, char* out);

// Writes the console number form of a 64-bit real to out (at least
// kNumberFormRoom bytes, all of which it may fill) and returns its length:
// rounded to 16 significant digits, fixed form while the digits stay within
// 16 places of the point, exponent form with "D" otherwise (" .5 ",
// " 1D+16 ", "-1.#IND ").
size_t FormatReal(double value, char* out);
