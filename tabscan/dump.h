// The dump of one worksheet file: one line per record, from the first
// record to the first EOF record, a pause after each screenful, and the
// number of records processed. Each step of the walk reads one record into
// a WorksheetRecord value, then prints that value as the record's line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/frame/where.h"
#include "worksheet/channel.h"

// One record as the walk reads it: its header, and the fields of its body
// that its line shows.
struct WorksheetRecord {
  int16_t Opcode = 0;
  int16_t RecordLength = 0;  // for a FORMULA record, the formula size
  // The version word of a BOF record, the value of an INTEGER record.
  int16_t VersionOrValue = 0;
  // The cell header of a cell record.
  int Format = 0;  // 0..255
  int16_t Row = 0;
  int16_t Column = 0;
  double RealValue = 0;   // NUMBER, FORMULA
  std::string LabelText;  // LABEL: the prefix and the text
};

// Reads records from a worksheet file opened on a channel. Records that
// the channel's read-ahead window holds whole are taken from it while the
// reader holds it: the channel's position follows them when the reader next
// reads through the channel, and when it goes. Meanwhile nothing else may
// use the channel list.
class RecordReader {
 public:
  RecordReader(ChannelList& channels, int fileNumber) : channels_(channels), FileNumber(fileNumber) {}
  ~RecordReader() { CommitAhead(); }
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Reads the next record header and the body that its opcode calls for.
  // A read that comes up short (the file ended before its EOF record) is
  // run-time error 62; a negative length is 5, a negative formula size 63.
  void ReadRecord(WorksheetRecord& record);

 private:
  // Reads a cell header: the format byte (0..255), then the column, then
  // the row. The argument order differs from the file order.
  void ReadCellHeader(int& format, int16_t& row, int16_t& column,
                      const Where& where = Where::current());
  bool ReadCellInWindow(WorksheetRecord& record);
  void CommitAhead();
  [[gnu::noinline]] bool TakeLabelText(WorksheetRecord& record, const unsigned char* text,
                                       size_t size);
  [[gnu::noinline]] void ReadRecordByReads(WorksheetRecord& record);
  void SkipFormula(int16_t size);
  template <typename T>
  void Take(T& target, const Where& where);
  void TakeBytes(unsigned char* target, size_t count, const Where& where);

  ChannelList& channels_;
  int FileNumber;
  std::string SkipBuffer;    // the body of a record of any other kind
  // The part of the window that the reader holds: from viewStart_, at the
  // channel's position, to aheadEnd_; the records up to ahead_ are taken.
  const unsigned char* viewStart_ = nullptr;
  const unsigned char* ahead_ = nullptr;
  const unsigned char* aheadEnd_ = nullptr;
};

// Prints the line of a record read by RecordReader.
void PrintRecord(Console& console, const WorksheetRecord& record);

// Opens the named file for reading and walks it. Returns after the summary,
// or after "NOT a Lotus File !" for a BOF record of an unknown version, or
// ends the program when standard input ends at a pause. The name is a typed
// one under the DOS rules, or a host path taken as given.
void DumpWorksheet(Console& console, ChannelList& channels, std::string_view fileName,
                   NameRules rules = NameRules::Dos);
