#include "tabscan/dump.h"

#include <algorithm>
#include <new>
#include <span>
#include <type_traits>

#include "runtime/frame/program_frame.h"
#include "worksheet/record.h"

namespace {

// Sets text to a string of n blanks: a negative n is error 5, and a string
// that does not fit in memory error 14.
void MakeSpaces(std::string& text, int n, const Where& where) {
  if (n < 0) RaiseRuntimeError(RunTimeError::IllegalFunctionCall, where);
  try {
    text.assign(static_cast<size_t>(n), ' ');
  } catch (const std::bad_alloc&) {
    RaiseRuntimeError(RunTimeError::OutOfStringSpace, where);
  }
}

bool KnownVersion(int16_t version) { return version >= kFirstVersion && version <= kLastVersion; }

std::string_view VersionText(int16_t version) {
  switch (version) {
    case 1028: return "123 version 1.0 or 1A";
    case 1029: return "Symphony version 1.0";
    default: return "123 version 2.0, 2.1, or Symphony version 1.1";
  }
}

// "Kind" format, "Row =" row, "Col =" column: the start of every cell line.
template <typename Printer>
[[gnu::always_inline]] inline void PrintCellAddress(Printer& print, PlainText kind,
                                                    const WorksheetRecord& record) {
  print.PrintString(kind, PrintMode::Continue);
  print.PrintInteger(record.Format, PrintMode::NextZone);
  print.PrintString(PlainText("Row ="), PrintMode::Continue);
  print.PrintInteger(record.Row, PrintMode::NextZone);
  print.PrintString(PlainText("Col ="), PrintMode::Continue);
}

// The items of a record's line.
template <typename Printer>
void PrintRecordItems(Printer& print, const WorksheetRecord& r) {
  switch (r.Opcode) {
    case opcode::kBof:
      print.PrintString(PlainText("BOF:  Lotus "), PrintMode::Continue);
      print.PrintString(VersionText(r.VersionOrValue), PrintMode::EndLine);
      break;
    case opcode::kBlank:
      PrintCellAddress(print, PlainText("Blank:  "), r);
      print.PrintInteger(r.Column, PrintMode::EndLine);
      break;
    case opcode::kInteger:
      PrintCellAddress(print, PlainText("Integer:"), r);
      print.PrintInteger(r.Column, PrintMode::NextZone);
      print.PrintInteger(r.VersionOrValue, PrintMode::EndLine);
      break;
    case opcode::kNumber:
      PrintCellAddress(print, PlainText("Number: "), r);
      print.PrintInteger(r.Column, PrintMode::NextZone);
      print.PrintReal(r.RealValue, PrintMode::EndLine);
      break;
    case opcode::kLabel:
      PrintCellAddress(print, PlainText("Label:  "), r);
      print.PrintInteger(r.Column, PrintMode::NextZone);
      print.PrintString(r.LabelText, PrintMode::EndLine);
      break;
    case opcode::kFormula:
      PrintCellAddress(print, PlainText("Formula:"), r);
      print.PrintInteger(r.Column, PrintMode::NextZone);
      print.PrintReal(r.RealValue, PrintMode::EndLine);
      break;
    default:
      print.PrintString(PlainText("Opcode: "), PrintMode::Continue);
      print.PrintInteger(r.Opcode, PrintMode::EndLine);
      break;
  }
}

constexpr std::string_view kPauseLine = "Press <ESC> to end or any other key for more . . .";

// Whether the walk pauses after a record line that began on rowBefore: once
// the cursor has passed row 21, so that the pause line stands on row 23 of
// a screen of 25 rows or more. A shorter screen pauses while the empty line
// and the pause line still fit below the record line without scrolling it
// away, and would not after one more line of the same height.
bool PageIsFull(Console& console, int rowBefore) {
  int row = console.CursorRow();
  int rows = console.Rows();
  if (rows >= 25) return row > 21;
  int width = console.Width();
  int pauseRows = (static_cast<int>(kPauseLine.size()) + width - 1) / width;
  int lineRows = std::max(1, row - rowBefore);
  // After one more line, the empty line, the pause line and its line end
  // must leave the cursor on row R - 1 at the lowest, or the screen scrolls.
  return row + lineRows + 1 + pauseRows > rows - 1;
}

// After a screenful: waits for a key. Returns false when it was Esc; ends
// the program when standard input has ended.
bool PauseGoesOn(Console& console) {
  console.PrintString("", PrintMode::EndLine);
  console.PrintString(kPauseLine, PrintMode::EndLine);
  std::optional<std::string> key;
  while ((key = console.PollKey()) && key->empty()) {
    if (!console.WaitForKeyInput()) EndProgram();
  }
  if (!key) EndProgram();
  if (*key == "\x1b") return false;
  console.ClearScreen();
  return true;
}

}  // namespace

// A read of count bytes into a byte array. The channel fills a read past
// the end of the file with zeros; the walk does not show invented bytes: a
// read that comes up short means the file ended before its EOF record.
[[gnu::always_inline]] inline void RecordReader::TakeBytes(unsigned char* target, size_t count,
                                                           const Where& where) {
  if (channels_.ReadBytes(FileNumber, target, count, where) < count) {
    RaiseRuntimeError(RunTimeError::InputPastEndOfFile, where);
  }
}

// A read of the walk into a variable, through the channel's typed reads: a
// string of its current length, or the little-endian bytes of a number.
template <typename T>
[[gnu::always_inline]] inline void RecordReader::Take(T& target, const Where& where) {
  size_t wanted = sizeof(T);
  if constexpr (std::is_same_v<T, std::string>) wanted = target.size();
  if (channels_.ReadBytes(FileNumber, target, where) < wanted) {
    RaiseRuntimeError(RunTimeError::InputPastEndOfFile, where);
  }
}

[[gnu::always_inline]] inline void RecordReader::ReadCellHeader(int& format, int16_t& row,
                                                                int16_t& column, const Where& where) {
  // The format byte, the column and the row in one read of the five bytes.
  unsigned char cell[kCellHeaderSize];
  TakeBytes(cell, sizeof cell, where);
  format = cell[0];
  column = Int16At(cell + 1);
  row = Int16At(cell + 3);
}

// Moves the channel's position past the records taken from the window, and
// lets go of the window.
void RecordReader::CommitAhead() {
  if (ahead_ != viewStart_) channels_.SkipAhead(FileNumber, static_cast<size_t>(ahead_ - viewStart_));
  viewStart_ = ahead_ = aheadEnd_ = nullptr;
}

// A cell record whose bytes the channel's window holds whole is decoded
// there: the same fields from the same bytes as ReadRecord's reads, in one
// step. Anything else (other records, a record that runs past the window,
// a label too short for its zero byte, a negative formula size) is left to
// the reads, which also raise the errors; then nothing has changed.
[[gnu::always_inline]] inline bool RecordReader::ReadCellInWindow(WorksheetRecord& r) {
  size_t left = static_cast<size_t>(aheadEnd_ - ahead_);
  if (left < 4 + kCellHeaderSize) {
    // What the window holds beyond the records taken from it so far.
    CommitAhead();
    const std::span<const unsigned char> ahead = channels_.BytesAhead(FileNumber);
    viewStart_ = ahead_ = ahead.data();
    aheadEnd_ = ahead_ + ahead.size();
    left = ahead.size();
    if (left < 4 + kCellHeaderSize) return false;
  }
  const unsigned char* bytes = ahead_;
  const unsigned char* cell = bytes + 4;
  const unsigned char* value = cell + kCellHeaderSize;
  const int16_t opcode = Int16At(bytes);
  const int16_t length = Int16At(bytes + 2);
  // The bytes that the record's reads take.
  size_t size = 4 + kCellHeaderSize;
  switch (opcode) {
    case opcode::kBlank:
      break;
    case opcode::kInteger:
      size += 2;
      if (left < size) return false;
      r.VersionOrValue = Int16At(value);
      break;
    case opcode::kNumber:
      size += 8;
      if (left < size) return false;
      r.RealValue = RealAt(value);
      break;
    case opcode::kLabel:
      // The text, then its zero byte.
      if (length < 6) return false;
      size += static_cast<size_t>(length - 6) + 1;
      if (left < size) return false;
      break;
    case opcode::kFormula: {
      // The value, then the size of the formula's code, which is skipped.
      size += 8 + 2;
      if (left < size) return false;
      const int16_t codeSize = Int16At(value + 8);
      if (codeSize < 0) return false;
      r.RealValue = RealAt(value);
      r.RecordLength = codeSize;
      break;
    }
    default:
      return false;
  }
  r.Opcode = opcode;
  if (opcode != opcode::kFormula) r.RecordLength = length;
  r.Format = cell[0];
  r.Column = Int16At(cell + 1);
  r.Row = Int16At(cell + 3);
  if (opcode == opcode::kLabel) return TakeLabelText(r, value, size);
  if (opcode != opcode::kFormula) {
    ahead_ += size;
  } else if (size + static_cast<size_t>(r.RecordLength) < left) {
    // The code ends inside the window too, short of the last position.
    ahead_ += size + static_cast<size_t>(r.RecordLength);
  } else {
    ahead_ += size;
    CommitAhead();
    SkipFormula(r.RecordLength);
  }
  return true;
}

// The text of a label whose record, size bytes, the window holds at text -
// 9: copied, and the record taken. False when there is no memory for it;
// the reads then raise the error.
bool RecordReader::TakeLabelText(WorksheetRecord& r, const unsigned char* text, size_t size) {
  try {
    r.LabelText.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(r.RecordLength - 6));
  } catch (const std::bad_alloc&) {
    return false;
  }
  ahead_ += size;
  return true;
}

// Moves past a formula's code of size bytes. Both ways of reading a record
// come here, so that a failing move is reported at one address.
void RecordReader::SkipFormula(int16_t size) {
  const Where where = Where::current();
  auto target = static_cast<int32_t>(static_cast<uint32_t>(channels_.FilePosition(FileNumber, where)) +
                                     static_cast<uint32_t>(size));
  channels_.SeekTo(FileNumber, target, where);
}

void RecordReader::ReadRecord(WorksheetRecord& r) {
  if (ReadCellInWindow(r)) return;
  CommitAhead();
  ReadRecordByReads(r);
}

void RecordReader::ReadRecordByReads(WorksheetRecord& r) {
  // Opcode and length in one read: the same bytes as two reads of two.
  unsigned char header[4];
  TakeBytes(header, sizeof header, Where::current());
  r.Opcode = Int16At(header);
  r.RecordLength = Int16At(header + 2);
  switch (r.Opcode) {
    case opcode::kBof:
      Take(r.VersionOrValue, Where::current());
      break;
    case opcode::kBlank:
      ReadCellHeader(r.Format, r.Row, r.Column);
      break;
    case opcode::kInteger:
      ReadCellHeader(r.Format, r.Row, r.Column);
      Take(r.VersionOrValue, Where::current());
      break;
    case opcode::kNumber:
      ReadCellHeader(r.Format, r.Row, r.Column);
      Take(r.RealValue, Where::current());
      break;
    case opcode::kLabel:
      ReadCellHeader(r.Format, r.Row, r.Column);
      MakeSpaces(r.LabelText, r.RecordLength - 6, Where::current());
      Take(r.LabelText, Where::current());
      {
        // The zero byte that ends the label: read, so that a file that ends
        // before it is an error, and not shown.
        uint8_t OneCharacter = 0;
        Take(OneCharacter, Where::current());
      }
      break;
    case opcode::kFormula: {
      ReadCellHeader(r.Format, r.Row, r.Column);
      Take(r.RealValue, Where::current());
      Take(r.RecordLength, Where::current());
      // The format has no negative sizes; a backwards move could make the
      // walk visit the same records for ever.
      if (r.RecordLength < 0) RaiseRuntimeError(RunTimeError::BadRecordNumber);
      SkipFormula(r.RecordLength);
      break;
    }
    default:
      MakeSpaces(SkipBuffer, r.RecordLength, Where::current());
      Take(SkipBuffer, Where::current());
      break;
  }
}

void PrintRecord(Console& console, const WorksheetRecord& record) {
  console.PrintItems([&record](auto& print) { PrintRecordItems(print, record); });
}

void DumpWorksheet(Console& console, ChannelList& channels, std::string_view fileName,
                   NameRules rules) {
  const int FileNumber = channels.NextFreeFileNumber();
  // One call for both kinds of name, so that a failure is reported at the
  // same address whichever way the name came.
  channels.OpenBinaryForReading(fileName, rules, FileNumber);
  // Records processed. It counts in full: a file of more than 32767 records
  // does not wrap to negative counts.
  int64_t RecordCount = 0;
  {
    // The reader lets go of the channel at the end of the walk, before the
    // channel is closed.
    RecordReader reader(channels, FileNumber);
    WorksheetRecord record;
    // On the standard-output route the walk never pauses: the record lines
    // do not move the screen's cursor, but the answers typed at the prompt
    // may have moved it low, and a pause line there would go into the
    // output and wait for a key that nobody was asked for.
    const bool pages = console.OutputIsScreen();
    while (record.Opcode != opcode::kEof) {
      reader.ReadRecord(record);
      if (record.Opcode == opcode::kBof && !KnownVersion(record.VersionOrValue)) {
        console.PrintString("NOT a Lotus File !", PrintMode::EndLine);
        return;
      }
      const int rowBefore = pages ? console.CursorRow() : 0;
      PrintRecord(console, record);
      if (pages && PageIsFull(console, rowBefore) && !PauseGoesOn(console)) break;
      ++RecordCount;
    }
  }
  console.PrintString("Number of Records Processed =", PrintMode::Continue);
  console.PrintInteger(RecordCount, PrintMode::EndLine);
  channels.CloseAll();
}
