#include "runtime/console/number_form.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Buffer with room past kNumberFormRoom, filled with a marker so that a
// write beyond the room that a form may fill shows up.
struct FormBuffer {
  char bytes[kNumberFormRoom + 8];
  FormBuffer() { std::memset(bytes, '#', sizeof bytes); }
  std::string Text(size_t length) const {
    EXPECT_LE(length, kNumberFormMax);
    for (size_t i = kNumberFormRoom; i < sizeof bytes; ++i) {
      EXPECT_EQ(bytes[i], '#') << "byte " << i << " written past the room";
    }
    return std::string(bytes, length);
  }
};

std::string Integer(int64_t value) {
  FormBuffer buffer;
  return buffer.Text(FormatInteger(value, buffer.bytes));
}

std::string Real(double value) {
  FormBuffer buffer;
  return buffer.Text(FormatReal(value, buffer.bytes));
}

double RealOfBits(uint64_t bits) { return std::bit_cast<double>(bits); }

TEST(NumberFormTest, Integers) {
  struct Case {
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0 "},
      {1, " 1 "},
      {255, " 255 "},
      {-1, "-1 "},
      {1000000, " 1000000 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
      {2147483647, " 2147483647 "},
      {-2147483648, "-2147483648 "},
      {2147483648, " 2147483648 "},
      {-2147483649, "-2147483649 "},
      {4294967295, " 4294967295 "},
      {std::numeric_limits<int64_t>::max(), " 9223372036854775807 "},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Integer(c.value), c.text) << c.value;
    // The 32-bit form gives the same text wherever it applies.
    if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
      FormBuffer buffer;
      EXPECT_EQ(buffer.Text(FormatInteger(static_cast<int32_t>(c.value), buffer.bytes)), c.text);
    }
  }
}

TEST(NumberFormTest, Reals) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      // Zero of either sign.
      {0.0, " 0 "},
      {-0.0, " 0 "},
      // Whole numbers print in full up to 16 digits.
      {1.0, " 1 "},
      {-1.0, "-1 "},
      {32.0, " 32 "},
      {1e15, " 1000000000000000 "},
      {9999999999999998.0, " 9999999999999998 "},
      {-9999999999999998.0, "-9999999999999998 "},
      {1234567890123456.7, " 1234567890123457 "},
      // Around 2^53, where whole numbers stop being every integer, and
      // halves just below it, which round to an even last digit.
      {9007199254740991.0, " 9007199254740991 "},
      {9007199254740992.0, " 9007199254740992 "},
      {-9007199254740994.0, "-9007199254740994 "},
      {4503599627370495.5, " 4503599627370496 "},
      {4503599627370494.5, " 4503599627370494 "},
      // Points inside the digits.
      {57.23, " 57.23 "},
      {12.3456789, " 12.3456789 "},
      {100.0 / 7.0, " 14.28571428571429 "},
      {-2.5, "-2.5 "},
      // Fractions below one: no zero before the point, fixed while the last
      // digit stays within 16 places after it.
      {0.5, " .5 "},
      {0.1, " .1 "},
      {1.0 / 3.0, " .3333333333333333 "},
      {-1.5e-7, "-.00000015 "},
      {1e-16, " .0000000000000001 "},
      {0.1234567890123456, " .1234567890123456 "},
      // Exponent form: too many places after the point, or 10^16 and above.
      {1.5e-16, " 1.5D-16 "},
      {1e-17, " 1D-17 "},
      {0.01234567890123456, " 1.234567890123456D-02 "},
      {std::ldexp(1.0, -20), " 9.5367431640625D-07 "},
      {-std::ldexp(1.0, -20), "-9.5367431640625D-07 "},
      {1e16, " 1D+16 "},
      {-1e16, "-1D+16 "},
      {1e20, " 1D+20 "},
      {1.2345678901234568e17, " 1.234567890123457D+17 "},
      {1e100, " 1D+100 "},
      {1e-100, " 1D-100 "},
      {DBL_MAX, " 1.797693134862316D+308 "},
      {-DBL_MAX, "-1.797693134862316D+308 "},
      {DBL_MIN, " 2.225073858507201D-308 "},
      // Denormals.
      {5e-324, " 4.940656458412465D-324 "},
      {-5e-324, "-4.940656458412465D-324 "},
      // Rounding to 16 digits carries into earlier digits; the stored value
      // is just below 0.3, 10^-6 and 10^24, so the carry also crosses the
      // first digit.
      {0.3, " .3 "},
      {1e-6, " .000001 "},
      {1e24, " 1D+24 "},
      // Just below 10^23 with no carry: 99999999999999991611392.
      {1e23, " 9.999999999999999D+22 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real(c.value), c.text) << std::hexfloat << c.value;
  }
}

TEST(NumberFormTest, InfinitiesAndNans) {
  struct Case {
    uint64_t bits;
    const char* text;
  };
  const Case cases[] = {
      {0x7FF0000000000000, " 1.#INF "},
      {0xFFF0000000000000, "-1.#INF "},
      // The FFF8 pattern with all other bits clear is the indefinite value.
      {0xFFF8000000000000, "-1.#IND "},
      // Same top bits with the sign clear, or with a low fraction bit set.
      {0x7FF8000000000000, " 1.#NAN "},
      {0xFFF8000000000001, "-1.#NAN "},
      // Any of the low 48 fraction bits makes a NaN whatever the top bits.
      {0x7FF0000000000001, " 1.#NAN "},
      {0x7FF0800000000000, " 1.#NAN "},
      {0xFFF0000100000000, "-1.#NAN "},
      // Top fraction bits other than 1000 with the low 48 clear.
      {0xFFF4000000000000, "-1.#NAN "},
      {0x7FFF000000000000, " 1.#NAN "},
      {0xFFFF000000000000, "-1.#NAN "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Real(RealOfBits(c.bits)), c.text) << std::hex << c.bits;
  }
}

// A whole number prints as the integer it is, below 2^53 and above.
TEST(NumberFormTest, WholeNumbersPrintTheirIntegers) {
  std::mt19937_64 random(20261213);
  for (int i = 0; i < 20000; ++i) {
    // Magnitudes of every length up to 16 digits.
    const int64_t limit = int64_t{1} << (1 + i % 53);
    const int64_t whole = std::uniform_int_distribution<int64_t>(0, limit)(random);
    const int64_t value = i % 2 == 0 ? whole : -whole;
    if (value == 0) continue;
    EXPECT_EQ(Real(static_cast<double>(value)),
              (value < 0 ? "-" : " ") + std::to_string(whole) + " ");
  }
}

// The number form of a real built another way: the C library's rounding to
// 16 digits, then the layout rules.
std::string ReferenceReal(double value) {
  if (value == 0) return " 0 ";
  char text[64];
  std::snprintf(text, sizeof text, "%.15e", std::fabs(value));
  std::string digits = text[0] + std::string(text + 2, 15);
  const int exponent = std::atoi(text + 18);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  const int e = exponent - (n - 1);
  const int k = e + n;
  std::string body;
  if (e >= -16 && e <= 16 && k <= 16) {
    if (k <= 0) {
      body = "." + std::string(-k, '0') + digits;
    } else if (k < n) {
      body = digits.substr(0, k) + "." + digits.substr(k);
    } else {
      body = digits + std::string(e, '0');
    }
  } else {
    char power[16];
    std::snprintf(power, sizeof power, "%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    body = digits.substr(0, 1) + (n > 1 ? "." + digits.substr(1) : "") + "D" + power;
  }
  return (value < 0 ? "-" : " ") + body + " ";
}

// Every way through the number form gives the text of the exact rounding:
// whole numbers, decimals of a few places (with their neighbours one unit
// in the last place away, and around powers of ten, where the decade
// changes), and any bit pattern.
TEST(NumberFormTest, RealsMatchTheExactRoundingEveryWay) {
  std::mt19937_64 random(20261213);
  std::vector<double> values = {0.1,   0.01,   0.001,  0.0001, 0.00005, 0.00015, 0.5,
                                0.25,  0.05,   99.99,  9.9999, 999999999999.99,
                                899999999999.9999,    900719925474.0991, 1e-5};
  for (int i = 0; i < 60000; ++i) {
    double value = 0;
    switch (i % 4) {
      case 0: {  // a decimal of up to six places
        const int places = 1 + i / 4 % 6;
        const int64_t digits = std::uniform_int_distribution<int64_t>(1, int64_t{1} << (1 + i % 53))(random);
        value = static_cast<double>(digits) / std::pow(10.0, places);
        break;
      }
      case 1:  // amounts of money
        value = static_cast<double>(std::uniform_int_distribution<int64_t>(1, 100000000000000)(random)) / 100.0;
        break;
      case 2:  // a power of ten times a short number
        value = static_cast<double>(std::uniform_int_distribution<int>(1, 9999)(random)) *
                std::pow(10.0, std::uniform_int_distribution<int>(-8, 14)(random));
        break;
      default:  // any bit pattern
        value = RealOfBits(random());
        if (!std::isfinite(value)) continue;
        break;
    }
    values.push_back(value);
  }
  for (double base : std::vector<double>(values)) {
    values.push_back(std::nextafter(base, 0.0));
    values.push_back(std::nextafter(base, INFINITY));
  }
  for (double value : values) {
    for (double signed_value : {value, -value}) {
      ASSERT_EQ(Real(signed_value), ReferenceReal(signed_value)) << std::hexfloat << signed_value;
    }
  }
}

// Every finite real reads back, with "D" taken as the exponent letter,
// within half a unit of its 16th significant digit, and shows no more than
// 16 digits and no trailing zero after a point.
TEST(NumberFormTest, RealsReadBackWithinSixteenDigits) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> decade(-22, 22);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int64_t> whole(1, 99999999);
  for (int i = 0; i < 30000; ++i) {
    double value;
    switch (i % 3) {
      case 0:  // any bit pattern
        value = RealOfBits(random());
        if (!std::isfinite(value)) continue;
        break;
      case 1:  // full-precision values around the fixed/exponent boundary
        value = mantissa(random) * std::pow(10.0, decade(random));
        break;
      default:  // short decimals, which drop their trailing zeros
        value = static_cast<double>(whole(random)) * std::pow(10.0, decade(random));
        break;
    }
    if (i % 2 != 0) value = -value;
    std::string text = Real(value);
    SCOPED_TRACE(text);
    ASSERT_GE(text.size(), 3u);
    ASSERT_EQ(text.front(), value < 0 ? '-' : ' ');
    ASSERT_EQ(text.back(), ' ');
    std::string body = text.substr(1, text.size() - 2);
    const size_t d = body.find('D');
    const std::string digits_part = body.substr(0, d);
    int significant = 0;
    bool started = false;
    for (char ch : digits_part) {
      if (ch == '.') continue;
      ASSERT_TRUE(ch >= '0' && ch <= '9');
      if (ch != '0') started = true;
      if (started) ++significant;
    }
    if (d != std::string::npos) {
      body[d] = 'e';
      significant = static_cast<int>(digits_part.size()) - (digits_part.size() > 1 ? 1 : 0);
    }
    EXPECT_LE(significant, 16);
    if (digits_part.find('.') != std::string::npos) {
      EXPECT_NE(digits_part.back(), '0');
    }
    const double read = std::strtod(body.c_str(), nullptr);
    EXPECT_LE(std::fabs(read - std::fabs(value)), 6.2e-16 * std::fabs(value));
  }
}

}  // namespace
