// The console number form of integers and 64-bit reals. Both functions write
// straight into the caller's buffer: no allocation, no locale, no streams.
#include "runtime/console/number_form.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace {

// Significant decimal digits a real keeps in its printed text.
constexpr int kRealDigits = 16;

// Copies a literal body behind the sign character and adds the trailing
// blank.
size_t WriteBody(char sign, const char* body, size_t body_length, char* out) {
  out[0] = sign;
  std::memcpy(out + 1, body, body_length);
  out[1 + body_length] = ' ';
  return body_length + 2;
}

// The text of a real whose exponent bits are all ones (an infinity or a
// NaN). The low 48 fraction bits decide NaN first; the top 4 fraction bits
// then separate the infinity, the FFF8 "indefinite" pattern and other NaNs.
size_t FormatSpecialReal(uint64_t bits, char* out) {
  constexpr uint64_t kLow48 = (uint64_t{1} << 48) - 1;
  const char sign = (bits >> 63) != 0 ? '-' : ' ';
  const char* body;
  if ((bits & kLow48) != 0) {
    body = "1.#NAN";
  } else if (((bits >> 48) & 0xF) == 0) {
    body = "1.#INF";
  } else if ((bits >> 48) == 0xFFF8) {
    body = "1.#IND";
  } else {
    body = "1.#NAN";
  }
  return WriteBody(sign, body, 6, out);
}

// The significant digits of a real: d1..d16 of its magnitude rounded to 16
// digits, how many of them are left when trailing zeros are dropped, and
// the decimal exponent of d1. The digits are followed by '0's up to 32
// bytes, so that the layout can copy 16 of them from any start.
struct RealDigits {
  char digits[2 * kRealDigits];
  int count;
  int firstExponent;
};

// The number of digits up to the last one that is not '0' (at least 1).
int SignificantCount(const char* digits) {
  if constexpr (std::endian::native == std::endian::little) {
    // Eight digits at a time: a byte of the exclusive or with '0's is zero
    // exactly where the digit is '0', and the highest byte that is not
    // belongs to the last significant digit.
    constexpr uint64_t kZeros = 0x3030303030303030;
    uint64_t low, high;
    std::memcpy(&low, digits, 8);
    std::memcpy(&high, digits + 8, 8);
    low ^= kZeros;
    high ^= kZeros;
    if (high != 0) return 8 + (63 - std::countl_zero(high)) / 8 + 1;
    if (low != 0) return (63 - std::countl_zero(low)) / 8 + 1;
    return 1;
  } else {
    int n = kRealDigits;
    while (n > 1 && digits[n - 1] == '0') --n;
    return n;
  }
}

// The digits through the library's exact conversion. Its scientific
// text is "d.ddddddddddddddde[+-]xx[x]"; a rounding carry already shows in it
// as "1.000000000000000" with the exponent raised.
void RoundToSixteenDigits(double magnitude, RealDigits& out) {
  char text[32];
  const std::to_chars_result result = std::to_chars(
      text, text + sizeof text, magnitude, std::chars_format::scientific, kRealDigits - 1);
  out.digits[0] = text[0];
  std::memcpy(out.digits + 1, text + 2, kRealDigits - 1);
  std::memset(out.digits + kRealDigits, '0', kRealDigits);
  out.count = SignificantCount(out.digits);
  const char* p = text + 1 + kRealDigits + 1;  // after 'e'
  const bool negative = *p == '-';
  int exponent = 0;
  for (++p; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  out.firstExponent = negative ? -exponent : exponent;
}

}  // namespace

size_t FormatWideInteger(int64_t value, char* out) {
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  out[0] = value < 0 ? '-' : ' ';
  // 20 digits is the longest uint64_t; the result always fits.
  const std::to_chars_result result = std::to_chars(out + 1, out + 21, magnitude);
  *result.ptr = ' ';
  return static_cast<size_t>(result.ptr - out) + 1;
}

size_t FormatReal(double value, char* out) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  constexpr uint64_t kExponentMask = uint64_t{0x7FF} << 52;
  if ((bits & kExponentMask) == kExponentMask) return FormatSpecialReal(bits, out);
  if ((bits & ~(uint64_t{1} << 63)) == 0) return WriteBody(' ', "0", 1, out);

  // Round the magnitude to 16 significant digits.
  const double magnitude = value < 0 ? -value : value;
  RealDigits rounded;
  RoundToSixteenDigits(magnitude, rounded);
  const char* digits = rounded.digits;
  // Decimal exponent of the first digit.
  const int first_exponent = rounded.firstExponent;
  const bool negative_exponent = first_exponent < 0;

  // Without trailing zeros the value is digits[0..n) x 10^e.
  const int n = rounded.count;
  const int e = first_exponent - (n - 1);

  // The text is laid out in a scratch buffer with copies of a fixed size,
  // 16 digits or 16 '0's at a time, of which only what belongs to the text
  // is kept; then the whole room of out is filled at once.
  char text[4 * kRealDigits];
  char* o = text;
  *o++ = value < 0 ? '-' : ' ';
  const int k = e + n;  // digits before the point in the fixed form
  if (e >= -kRealDigits && e <= kRealDigits && k <= kRealDigits) {
    if (k <= 0) {
      *o++ = '.';
      std::memset(o, '0', kRealDigits);
      o += -k;
      std::memcpy(o, digits, kRealDigits);
      o += n;
    } else if (k < n) {
      std::memcpy(o, digits, kRealDigits);
      o += k;
      *o++ = '.';
      std::memcpy(o, digits + k, kRealDigits);
      o += n - k;
    } else {
      // The digits run on with the '0's that follow them: k <= 16 places.
      std::memcpy(o, digits, kRealDigits);
      o += k;
    }
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, kRealDigits);
      o += n - 1;
    }
    *o++ = 'D';
    *o++ = negative_exponent ? '-' : '+';
    const int x = negative_exponent ? -first_exponent : first_exponent;
    if (x >= 100) *o++ = static_cast<char>('0' + x / 100);
    *o++ = static_cast<char>('0' + x / 10 % 10);
    *o++ = static_cast<char>('0' + x % 10);
  }
  *o++ = ' ';
  static_assert(sizeof text >= kNumberFormMax);
  std::memcpy(out, text, kNumberFormMax);
  return static_cast<size_t>(o - text);
}
