#include "tabbuild/cell_writers.h"

#include <string_view>

#include "runtime/frame/program_frame.h"
#include "worksheet/record.h"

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

// Each WriteBytes call below is one write to the file, in record order.
// They are not gathered into fewer writes: the address that a failure
// reports is that of the failing call in the writer.

void SheetWriter::WriteLabel(int16_t& row, int16_t& column, int16_t& width, std::string& text) {
  if (text.size() > kMaxLabelLength) text.resize(kMaxLabelLength);
  channels_.WriteBytes(SheetFileNumber, opcode::kLabel);
  channels_.WriteBytes(SheetFileNumber, static_cast<int16_t>(text.size() + 7));
  channels_.WriteBytes(SheetFileNumber, kDefaultFormat);
  channels_.WriteBytes(SheetFileNumber, column);
  channels_.WriteBytes(SheetFileNumber, row);
  // The prefix, the text and the closing zero byte go out in one write.
  std::string body = "'" + text;
  body += '\0';
  channels_.WriteBytes(SheetFileNumber, std::string_view(body));
  WriteColumnWidth(column, width);
}

void SheetWriter::WriteInteger(int16_t& row, int16_t& column, int16_t& width, int16_t& value) {
  channels_.WriteBytes(SheetFileNumber, opcode::kInteger);
  channels_.WriteBytes(SheetFileNumber, kIntegerLength);
  channels_.WriteBytes(SheetFileNumber, kDefaultFormat);
  channels_.WriteBytes(SheetFileNumber, column);
  channels_.WriteBytes(SheetFileNumber, row);
  channels_.WriteBytes(SheetFileNumber, value);
  WriteColumnWidth(column, width);
}

void SheetWriter::WriteNumber(int16_t& row, int16_t& column, int16_t& width,
                              std::string& formatCode, double& value) {
  uint8_t format = FormatByteOf(formatCode);
  channels_.WriteBytes(SheetFileNumber, opcode::kNumber);
  channels_.WriteBytes(SheetFileNumber, kNumberLength);
  channels_.WriteBytes(SheetFileNumber, format);
  channels_.WriteBytes(SheetFileNumber, column);
  channels_.WriteBytes(SheetFileNumber, row);
  channels_.WriteBytes(SheetFileNumber, value);
  WriteColumnWidth(column, width);
}

void SheetWriter::WriteColumnWidth(int16_t& column, int16_t& width) {
  size_t flag = static_cast<uint16_t>(column);
  if (ColumnWidthWritten[flag]) return;
  if (width == 0) width = kDefaultWidth;
  channels_.WriteBytes(SheetFileNumber, opcode::kColumnWidth);
  channels_.WriteBytes(SheetFileNumber, kColumnWidthLength);
  channels_.WriteBytes(SheetFileNumber, column);
  // The width goes out as one byte; one that does not fit is refused here,
  // with the record's first six bytes already in the file.
  if (width < 0 || width > 255) RaiseRuntimeError(RunTimeError::IllegalFunctionCall);
  channels_.WriteBytes(SheetFileNumber, static_cast<uint8_t>(width));
  ColumnWidthWritten[flag] = true;
}
