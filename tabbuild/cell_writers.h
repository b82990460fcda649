// The cell record writers of the sample sheet: each appends one cell record
// (LABEL, INTEGER or NUMBER) to the open output file and then the column's
// COLW1 record, the first time a cell of that column is written. Arguments go
// by reference: a writer may change its caller's variable (a label text is cut
// to 240 bytes, a width of 0 becomes 9). Every failure is a run-time error.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "worksheet/channel.h"

// The longest label text that a LABEL record carries.
inline constexpr size_t kMaxLabelLength = 240;

// The writers and their state: the output file and which columns have
// their COLW1 record.
class SheetWriter {
 public:
  explicit SheetWriter(ChannelList& channels) : channels_(channels) {}

  // The file number of the open output file. The main flow sets it, opens
  // the file and writes the BOF record before the first writer is called.
  int16_t SheetFileNumber = 0;

  // Whether a column's COLW1 record has been written, one flag for every
  // 16-bit column number (indexed by the column taken as unsigned 16 bits),
  // so that no column is refused. All clear at the start; nothing clears a
  // flag later.
  std::bitset<65536> ColumnWidthWritten;

  // Appends a LABEL record with the prefix "'" and text, which is first cut
  // to its first 240 bytes (in the caller's variable too), then the
  // column's width.
  void WriteLabel(int16_t& row, int16_t& column, int16_t& width, std::string& text);

  // Appends an INTEGER record that carries value, then the column's width.
  void WriteInteger(int16_t& row, int16_t& column, int16_t& width, int16_t& value);

  // Appends a NUMBER record that carries value, with the format byte of
  // formatCode: a first character "F", "C" or "P" gives d, 32 + d or 48 + d,
  // where d is the last character's digit value (0 for a character that is
  // no digit); anything else gives the default format 127. Then the
  // column's width.
  void WriteNumber(int16_t& row, int16_t& column, int16_t& width, std::string& formatCode,
                   double& value);

  // Appends the COLW1 record of column unless one has been written already.
  // A width of 0 becomes 9 (in the caller's variable too). A width outside
  // 0..255 is run-time error 5, raised after the opcode, length and column
  // are written; the column's flag then stays clear.
  void WriteColumnWidth(int16_t& column, int16_t& width);

 private:
  ChannelList& channels_;
};
