// The console number form of integers and 64-bit reals. Both functions write
// straight into the caller's buffer: no allocation, no locale, no streams.
#include "runtime/console/number_form.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// Significant decimal digits a real keeps in its printed text.
constexpr int kRealDigits = 16;

// Writes the sign character, the digits of a magnitude and the trailing
// blank: the form of every whole number.
template <typename Unsigned>
size_t WriteWhole(char sign, Unsigned magnitude, char* out) {
  out[0] = sign;
  const std::to_chars_result result =
      std::to_chars(out + 1, out + 2 + std::numeric_limits<Unsigned>::digits10, magnitude);
  *result.ptr = ' ';
  return static_cast<size_t>(result.ptr - out) + 1;
}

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

// Sixteen characters in two 64-bit halves, the first character in the
// lowest byte of low. The digits of a real are put together and laid out in
// registers and only ever stored: a load of bytes that were just stored one
// by one would wait for them.
struct Chars16 {
  uint64_t low;
  uint64_t high;
};

constexpr uint64_t kZeros8 = 0x3030303030303030;  // "00000000"

uint64_t LoadLittle(const char* at) {
  uint64_t value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

void StoreLittle(char* at, uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(at, &value, sizeof value);
}

void Store(char* at, Chars16 chars) {
  StoreLittle(at, chars.low);
  StoreLittle(at + 8, chars.high);
}

// The characters from the k-th on (1 <= k <= 15), followed by '0's.
Chars16 From(Chars16 chars, int k) {
  __extension__ using Bits128 = unsigned __int128;
  const Bits128 all = (static_cast<Bits128>(chars.high) << 64) | chars.low;
  const Bits128 zeros = (static_cast<Bits128>(kZeros8) << 64) | kZeros8;
  const Bits128 moved = (all >> (8 * k)) | (zeros & (~Bits128{0} << (128 - 8 * k)));
  return {static_cast<uint64_t>(moved), static_cast<uint64_t>(moved >> 64)};
}

// The significant digits of a real: d1..d16 of its magnitude rounded to 16
// digits, how many of them are left when trailing zeros are dropped, and
// the decimal exponent of d1.
struct RealDigits {
  Chars16 digits;
  int count;
  int firstExponent;
};

// The number of digits up to the last one that is not '0' (at least 1): a
// byte of the exclusive or with '0's is zero exactly where the digit is '0',
// and the highest byte that is not belongs to the last significant digit.
int SignificantCount(Chars16 digits) {
  const uint64_t low = digits.low ^ kZeros8;
  const uint64_t high = digits.high ^ kZeros8;
  if (high != 0) return 8 + (63 - std::countl_zero(high)) / 8 + 1;
  if (low != 0) return (63 - std::countl_zero(low)) / 8 + 1;
  return 1;
}

// The digits through the library's exact conversion. Its scientific
// text is "d.ddddddddddddddde[+-]xx[x]"; a rounding carry already shows in it
// as "1.000000000000000" with the exponent raised.
void RoundToSixteenDigits(double magnitude, RealDigits& out) {
  char text[32];
  const std::to_chars_result result = std::to_chars(
      text, text + sizeof text, magnitude, std::chars_format::scientific, kRealDigits - 1);
  // d1 takes the place of the point before d2..d8; d9..d16 follow.
  out.digits.low = (LoadLittle(text + 1) & ~uint64_t{0xFF}) | static_cast<uint8_t>(text[0]);
  out.digits.high = LoadLittle(text + 9);
  out.count = SignificantCount(out.digits);
  const char* p = text + 1 + kRealDigits + 1;  // after 'e'
  const bool negative = *p == '-';
  int exponent = 0;
  for (++p; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  out.firstExponent = negative ? -exponent : exponent;
}

// A real that is the double nearest to a decimal D of at most four places
// below 2^53 / 10^4 (amounts of money, percentages): printed from D's own
// digits when they are its rounding to 16 digits, else 0. Whole numbers
// are taken before.
//
// D is found as m / 10^4 for the integer m nearest to the value times 10^4,
// and checked: the division, exact in its operands and correctly rounded,
// gives back the value only when the value is the double nearest to D. Then
// D is within half a unit in the last place (ULP) of the value's binary
// form. When that ULP is less than the unit of D's 16th digit, D is nearer
// to the value than any other number of 16 digits, so D is the rounding to
// 16 digits. A power of ten is left out: it may stand for a value just
// below it, whose 16 digits are counted from the decade below.
size_t FormatFewPlaces(double magnitude, uint64_t bits, char sign, char* out) {
  constexpr double kScale = 1e4;
  // log2(10): 2^p < 10^k exactly when p < k log2(10); for the exponents
  // here the product is never within 0.06 of a whole number, far beyond
  // the error of the double product.
  constexpr double kLog2Of10 = 3.321928094887362;
  const double scaled = magnitude * kScale;
  if (!(scaled < 0x1p53)) return 0;
  const auto m = static_cast<uint64_t>(scaled + 0.5);
  if (m == 0 || static_cast<double>(m) / kScale != magnitude) return 0;
  const uint64_t whole = m / 10000;
  const auto places = static_cast<uint32_t>(m % 10000);
  if (whole == 0 && (places == 1000 || places == 100 || places == 10 || places == 1)) return 0;
  char* o = out;
  *o++ = sign;
  int firstExponent;
  if (whole > 0) {
    char* digits = o;
    o = std::to_chars(o, o + 16, whole).ptr;
    firstExponent = static_cast<int>(o - digits) - 1;
  } else {
    firstExponent = places >= 1000 ? -1 : places >= 100 ? -2 : places >= 10 ? -3 : -4;
  }
  const int ulpExponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;
  if (!(ulpExponent < (firstExponent - (kRealDigits - 1)) * kLog2Of10)) return 0;
  // The four places come from 10^4 + places, "1dddd", whose "1" the point
  // replaces; the trailing zeros are dropped (places is not 0).
  std::to_chars(o, o + 5, places + 10000);
  *o = '.';
  int kept = 4;
  while (o[kept] == '0') --kept;
  o += kept + 1;
  *o++ = ' ';
  return static_cast<size_t>(o - out);
}

}  // namespace

// Every cell line prints several integers: the library's conversion is
// inlined here whole, specialised for base 10. The magnitude is taken in
// unsigned arithmetic, so that the smallest value needs no special case.
[[gnu::flatten]] size_t FormatInteger(int32_t value, char* out) {
  return WriteWhole(value < 0 ? '-' : ' ',
                    value < 0 ? uint32_t{0} - static_cast<uint32_t>(value) : static_cast<uint32_t>(value),
                    out);
}

size_t FormatInteger(int64_t value, char* out) {
  if (value >= INT32_MIN && value <= INT32_MAX) return FormatInteger(static_cast<int32_t>(value), out);
  return WriteWhole(value < 0 ? '-' : ' ',
                    value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value),
                    out);
}

size_t FormatReal(double value, char* out) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  constexpr uint64_t kExponentMask = uint64_t{0x7FF} << 52;
  if ((bits & kExponentMask) == kExponentMask) return FormatSpecialReal(bits, out);
  if ((bits & ~(uint64_t{1} << 63)) == 0) return WriteBody(' ', "0", 1, out);

  const double magnitude = value < 0 ? -value : value;
  // A whole number below 2^53 is held exactly and has at most 16 digits: its
  // rounding to 16 digits is itself, and its fixed form that of an integer.
  if (magnitude < 0x1p53) {
    const auto whole = static_cast<uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) return WriteWhole(value < 0 ? '-' : ' ', whole, out);
  }
  if (size_t length = FormatFewPlaces(magnitude, bits, value < 0 ? '-' : ' ', out)) return length;

  // Round the magnitude to 16 significant digits.
  RealDigits rounded;
  RoundToSixteenDigits(magnitude, rounded);
  const Chars16 digits = rounded.digits;
  // Decimal exponent of the first digit.
  const int first_exponent = rounded.firstExponent;
  const bool negative_exponent = first_exponent < 0;

  // Without trailing zeros the value is d1..dn x 10^e.
  const int n = rounded.count;
  const int e = first_exponent - (n - 1);

  // The text is laid out with stores of all 16 digits (or 16 '0's) at a
  // time, of which only what belongs to the text is kept: the room of out
  // takes what lies beyond.
  char* o = out;
  *o++ = value < 0 ? '-' : ' ';
  const int k = e + n;  // digits before the point in the fixed form
  if (e >= -kRealDigits && e <= kRealDigits && k <= kRealDigits) {
    if (k <= 0) {
      *o++ = '.';
      Store(o, {kZeros8, kZeros8});
      o += -k;
      Store(o, digits);
      o += n;
    } else if (k < n) {
      Store(o, digits);
      o += k;
      *o++ = '.';
      Store(o, From(digits, k));
      o += n - k;
    } else {
      // The digits run on with the '0's that follow them: k <= 16 places.
      Store(o, digits);
      o += k;
    }
  } else {
    *o++ = static_cast<char>(digits.low & 0xFF);
    if (n > 1) {
      *o++ = '.';
      Store(o, From(digits, 1));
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
  return static_cast<size_t>(o - out);
}
