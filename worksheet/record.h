// The worksheet record layout: a header of two 16-bit little-endian signed
// integers, opcode then body length, followed by the body.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace opcode {
inline constexpr int16_t kBof = 0;
inline constexpr int16_t kEof = 1;
inline constexpr int16_t kColumnWidth = 8;  // COLW1
inline constexpr int16_t kBlank = 12;
inline constexpr int16_t kInteger = 13;
inline constexpr int16_t kNumber = 14;
inline constexpr int16_t kLabel = 15;
inline constexpr int16_t kFormula = 16;
}  // namespace opcode

// Bytes of a cell header: format byte, column, row.
inline constexpr int kCellHeaderSize = 5;

// The format byte of the sheet's default format.
inline constexpr uint8_t kDefaultFormat = 127;

// The version words of a BOF record that the dump accepts.
inline constexpr int16_t kFirstVersion = 1028;
inline constexpr int16_t kLastVersion = 1030;

// The numbers of a record, little-endian whatever the host's byte order.
// Both are read on every record of a dump: they stay inline.

// A 16-bit signed integer from its two bytes.
[[gnu::always_inline]] inline int16_t Int16At(const unsigned char* bytes) {
  return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

// An IEEE double from its eight bytes.
[[gnu::always_inline]] inline double RealAt(const unsigned char* bytes) {
  uint64_t bits;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, bytes, sizeof bits);
  } else {
    bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];
  }
  return std::bit_cast<double>(bits);
}
