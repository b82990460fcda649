// The worksheet record layout: a header of two 16-bit little-endian signed
// integers, opcode then body length, followed by the body.
#pragma once

#include <cstdint>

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
