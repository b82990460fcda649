// The console number form: the printed text of a number. One sign character
// (a blank for zero and positive values, "-" for negative ones), the
// number's text and one trailing blank.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

// Longest text either function writes: sign, 16 digits, point, "D+308",
// trailing blank; or sign, 19 digits, blank for the widest integer.
inline constexpr size_t kNumberFormMax = 32;
// The room that either function may fill, beyond the text too.
inline constexpr size_t kNumberFormRoom = 48;

// FormatInteger for the integers beyond 32 bits.
size_t FormatWideInteger(int64_t value, char* out);

// Writes the console number form of an integer to out (at least
// kNumberFormRoom bytes) and returns its length. Integers never take the
// exponent form: -32768 gives "-32768 ", 0 gives " 0 ".
// Every cell line prints several integers, all of which fit in 32 bits:
// those are converted where they are printed, the rest out of line.
inline size_t FormatInteger(int64_t value, char* out) {
  // The magnitude in unsigned arithmetic, so that INT64_MIN needs no special
  // case.
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (magnitude > UINT32_MAX) [[unlikely]] return FormatWideInteger(value, out);
  out[0] = value < 0 ? '-' : ' ';
  const std::to_chars_result result = std::to_chars(out + 1, out + 11, static_cast<uint32_t>(magnitude));
  *result.ptr = ' ';
  return static_cast<size_t>(result.ptr - out) + 1;
}
// Writes the console number form of a 64-bit real to out (at least
// kNumberFormRoom bytes, all of which it may fill) and returns its length: rounded to 16 significant
// digits, fixed form while the digits stay within 16 places of the point,
// exponent form with "D" otherwise (" .5 ", " 1D+16 ", "-1.#IND ").
size_t FormatReal(double value, char* out);
