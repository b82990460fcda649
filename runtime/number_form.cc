// The console number form of integers and 64-bit reals. Both functions write
// straight into the caller's buffer: no allocation, no locale, no streams.
#include "runtime/number_form.h"

#include <array>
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

// "00" to "99": two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the eight decimal digits of value (below 10^8), leading zeros
// included.
void WriteEightDigits(uint32_t value, char* out) {
  const uint32_t high = value / 10000, low = value % 10000;
  std::memcpy(out, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kDigitPairs + 2 * (low % 100), 2);
}

// The significant digits of a real: d1..d16 of its magnitude rounded to 16
// digits, and the decimal exponent of d1.
struct RealDigits {
  char digits[kRealDigits];
  int firstExponent;
};

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Uint128;

// 5^k for k = 0..27, the powers that fit in 64 bits beside a 53-bit mantissa
// within 128 bits.
constexpr int kLargestFivePower = 27;
constexpr auto kPowersOfFive = [] {
  std::array<uint64_t, kLargestFivePower + 1> powers{};
  uint64_t p = 1;
  for (auto& power : powers) {
    power = p;
    p *= 5;
  }
  return powers;
}();

// The digits in exact integer arithmetic, for magnitudes from about 10^-12
// to 10^16, where nearly every value of a worksheet lies. The magnitude is
// m * 2^q; scaled by 10^k = 5^k * 2^k into [10^15, 10^16) it is
// m * 5^k * 2^(q+k), whose whole part and remainder a shift gives exactly.
// Other magnitudes, and a remainder of exactly one half, are left to the
// library's conversion (returns false).
bool FastRealDigits(double magnitude, RealDigits& out) {
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return false;  // denormal: far below the range
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int q = biased - 1075;
  // floor((q + 52) * log10(2)): the decimal exponent of the magnitude, or one
  // below it.
  int k = 15 - (((q + 52) * 78913) >> 18);
  constexpr uint64_t kLow = 1'000'000'000'000'000;  // 10^15
  constexpr uint64_t kHigh = 10 * kLow;              // 10^16
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (k < 0 || k > kLargestFivePower) return false;
    const Uint128 product = Uint128{mantissa} * kPowersOfFive[static_cast<size_t>(k)];
    const int shift = q + k;
    if (shift > 11 || shift <= -128) return false;  // beyond the 128 bits
    Uint128 scaled, remainder = 0, half = 0;
    if (shift >= 0) {
      scaled = product << shift;
    } else {
      scaled = product >> -shift;
      remainder = product & ((Uint128{1} << -shift) - 1);
      half = Uint128{1} << (-shift - 1);
    }
    if (scaled >= kHigh) {
      --k;
      continue;
    }
    if (scaled < kLow) {
      ++k;
      continue;
    }
    auto whole = static_cast<uint64_t>(scaled);
    if (remainder == half && half != 0) return false;  // exactly halfway
    if (remainder > half) ++whole;
    if (whole == kHigh) {  // a carry out of the first digit
      whole = kLow;
      --k;
    }
    const auto high = static_cast<uint32_t>(whole / 100'000'000);
    const auto low = static_cast<uint32_t>(whole % 100'000'000);
    WriteEightDigits(high, out.digits);
    WriteEightDigits(low, out.digits + 8);
    out.firstExponent = 15 - k;
    return true;
  }
  return false;
}
#else
bool FastRealDigits(double, RealDigits&) { return false; }
#endif

// The digits through the exact conversion of the library. Its scientific
// text is "d.ddddddddddddddde[+-]xx[x]"; a rounding carry already shows in it
// as "1.000000000000000" with the exponent raised.
void ExactRealDigits(double magnitude, RealDigits& out) {
  char text[32];
  const std::to_chars_result result = std::to_chars(
      text, text + sizeof text, magnitude, std::chars_format::scientific, kRealDigits - 1);
  out.digits[0] = text[0];
  std::memcpy(out.digits + 1, text + 2, kRealDigits - 1);
  const char* p = text + 1 + kRealDigits + 1;  // after 'e'
  const bool negative = *p == '-';
  int exponent = 0;
  for (++p; p < result.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  out.firstExponent = negative ? -exponent : exponent;
}

}  // namespace

size_t FormatInteger(int64_t value, char* out) {
  // The magnitude in unsigned arithmetic, so that INT64_MIN needs no special
  // case.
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
  if (!FastRealDigits(magnitude, rounded)) ExactRealDigits(magnitude, rounded);
  const char* digits = rounded.digits;
  // Decimal exponent of the first digit.
  const int first_exponent = rounded.firstExponent;
  const bool negative_exponent = first_exponent < 0;

  // Drop trailing zeros: the value is digits[0..n) x 10^e.
  int n = kRealDigits;
  while (n > 1 && digits[n - 1] == '0') --n;
  const int e = first_exponent - (n - 1);

  char* o = out;
  *o++ = value < 0 ? '-' : ' ';
  const int k = e + n;  // digits before the point in the fixed form
  if (e >= -kRealDigits && e <= kRealDigits && k <= kRealDigits) {
    if (k <= 0) {
      *o++ = '.';
      std::memset(o, '0', static_cast<size_t>(-k));
      o += -k;
      std::memcpy(o, digits, static_cast<size_t>(n));
      o += n;
    } else if (k < n) {
      std::memcpy(o, digits, static_cast<size_t>(k));
      o += k;
      *o++ = '.';
      std::memcpy(o, digits + k, static_cast<size_t>(n - k));
      o += n - k;
    } else {
      std::memcpy(o, digits, static_cast<size_t>(n));
      o += n;
      std::memset(o, '0', static_cast<size_t>(e));
      o += e;
    }
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<size_t>(n - 1));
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
