#include "tabbuild/cell_writers.h"

#include <string_view>

#include "runtime/errors.h"
#include "worksheet/channel.h"
#include "worksheet/record.h"

int16_t SheetFileNumber = 0;
std::bitset<65536> ColumnWidthWritten;

namespace {

constexpr int16_t kColumnWidthLength = 3;
constexpr int16_t kIntegerLength = 7;
constexpr int16_t kNumberLength = 13;
constexpr int16_t kDefaultWidth = 9;

// The format byte of a NUMBER record for formatCode. Only the first and the
// last character count; the first is compared byte for byte, so "f", "c" and
// "p" give the default format.
uint8_t FormatByteOf(const std::string& formatCode) {
  if (formatCode.empty()) return kDefaultFormat;
  int base;
  switch (formatCode.front()) {
    case 'F': base = 0; break;
    case 'C': base = 32; break;
    case 'P': base = 48; break;
    default: return kDefaultFormat;
  }
  char last = formatCode.back();
  int places = last >= '0' && last <= '9' ? last - '0' : 0;
  return static_cast<uint8_t>(base + places);
}

}  // namespace

// Each WriteBytes call below is one write to the file, in record order;
// nothing is gathered first, so a failing write leaves everything before it in
// the file. A failure reports the line of the failing call in the writer.

void WriteLabel(int16_t& row, int16_t& column, int16_t& width, std::string& text) {
  if (text.size() > kMaxLabelLength) text.resize(kMaxLabelLength);
  WriteBytes(SheetFileNumber, opcode::kLabel);
  WriteBytes(SheetFileNumber, static_cast<int16_t>(text.size() + 7));
  WriteBytes(SheetFileNumber, kDefaultFormat);
  WriteBytes(SheetFileNumber, column);
  WriteBytes(SheetFileNumber, row);
  // The prefix, the text and the closing zero byte go out in one write.
  std::string body = "'" + text;
  body += '\0';
  WriteBytes(SheetFileNumber, std::string_view(body));
  WriteColumnWidth(column, width);
}

void WriteInteger(int16_t& row, int16_t& column, int16_t& width, int16_t& value) {
  WriteBytes(SheetFileNumber, opcode::kInteger);
  WriteBytes(SheetFileNumber, kIntegerLength);
  WriteBytes(SheetFileNumber, kDefaultFormat);
  WriteBytes(SheetFileNumber, column);
  WriteBytes(SheetFileNumber, row);
  WriteBytes(SheetFileNumber, value);
  WriteColumnWidth(column, width);
}

void WriteNumber(int16_t& row, int16_t& column, int16_t& width, std::string& formatCode,
                 double& value) {
  uint8_t format = FormatByteOf(formatCode);
  WriteBytes(SheetFileNumber, opcode::kNumber);
  WriteBytes(SheetFileNumber, kNumberLength);
  WriteBytes(SheetFileNumber, format);
  WriteBytes(SheetFileNumber, column);
  WriteBytes(SheetFileNumber, row);
  WriteBytes(SheetFileNumber, value);
  WriteColumnWidth(column, width);
}

void WriteColumnWidth(int16_t& column, int16_t& width) {
  size_t flag = static_cast<uint16_t>(column);
  if (ColumnWidthWritten[flag]) return;
  if (width == 0) width = kDefaultWidth;
  WriteBytes(SheetFileNumber, opcode::kColumnWidth);
  WriteBytes(SheetFileNumber, kColumnWidthLength);
  WriteBytes(SheetFileNumber, column);
  // The width goes out as one byte; one that does not fit is refused here,
  // with the record's first six bytes already in the file.
  if (width < 0 || width > 255) RaiseRuntimeError(5);
  WriteBytes(SheetFileNumber, static_cast<uint8_t>(width));
  ColumnWidthWritten[flag] = true;
}
