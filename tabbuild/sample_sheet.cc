#include "tabbuild/sample_sheet.h"

#include <cstdint>
#include <string>

#include "runtime/frame/program_frame.h"
#include "tabbuild/cell_writers.h"
#include "worksheet/record.h"

namespace {

constexpr int16_t kBofLength = 2;
constexpr int16_t kEofLength = 0;
constexpr int16_t kRowCount = 6;

// The six cells of one row, in file order. The writers take their arguments
// by reference and may change them (a width of 0 becomes 9), so every
// argument is a fresh variable set just before its call: no change can reach
// a later call.
void WriteSampleRow(SheetWriter& writer, int16_t row) {
  {
    int16_t cellRow = row, column = 0, width = 16;
    std::string text = "This is a Label";
    writer.WriteLabel(cellRow, column, width, text);
  }
  {
    int16_t cellRow = row, column = 1, width = 12;
    std::string text = "So's This";
    writer.WriteLabel(cellRow, column, width, text);
  }
  {
    int16_t cellRow = row, column = 2, width = 7, value = 12345;
    writer.WriteInteger(cellRow, column, width, value);
  }
  {
    int16_t cellRow = row, column = 3, width = 9;
    std::string formatCode = "C2";
    double value = 57.23;
    writer.WriteNumber(cellRow, column, width, formatCode, value);
  }
  {
    int16_t cellRow = row, column = 4, width = 9;
    std::string formatCode = "F5";
    double value = 12.3456789;
    writer.WriteNumber(cellRow, column, width, formatCode, value);
  }
  {
    // Column 5 stays empty.
    int16_t cellRow = row, column = 6, width = 9, value = 99;
    writer.WriteInteger(cellRow, column, width, value);
  }
}

}  // namespace

void TabbuildMain(ChannelList& channels) {
  SheetWriter writer(channels);
  int16_t& SheetFileNumber = writer.SheetFileNumber;
  SheetFileNumber = static_cast<int16_t>(channels.NextFreeFileNumber());
  // The sheet is written to a new file beside TABSHEET.WKS and takes its
  // place only when it is complete: an earlier sheet stays whole until then,
  // and for good when the run fails.
  channels.OpenBinaryForReplacing(kSampleSheetName, SheetFileNumber);

  channels.WriteBytes(SheetFileNumber, opcode::kBof);
  channels.WriteBytes(SheetFileNumber, kBofLength);
  channels.WriteBytes(SheetFileNumber, kSampleSheetVersion);

  int16_t row = 0;
  do {
    WriteSampleRow(writer, row);
    ++row;
  } while (row < kRowCount);

  channels.WriteBytes(SheetFileNumber, opcode::kEof);
  channels.WriteBytes(SheetFileNumber, kEofLength);
  channels.CommitFile(SheetFileNumber);
  EndProgram();
}
