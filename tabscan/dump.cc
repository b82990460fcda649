#include "tabscan/dump.h"

#include <new>
#include <type_traits>
#include <string>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "worksheet/channel.h"
#include "worksheet/record.h"

namespace {


// The walk's program-wide variables.
int FileNumber = 0;
int16_t Opcode = 0;
int16_t RecordLength = 0;
int16_t VersionOrValue = 0;  // the version word of a BOF record, the value of an INTEGER
int Format = 0;
int16_t Row = 0;
int16_t Column = 0;
double RealValue = 0;
std::string LabelText;
std::string SkipBuffer;
uint8_t OneCharacter = 0;
// Records processed. It counts in full: a file of more than 32767 records
// does not wrap to negative counts.
int64_t RecordCount = 0;

// A read of the walk. The channel fills a read past the end of the file
// with zeros; the walk does not show invented bytes: a read that comes up
// short means the file ended before its EOF record.
template <typename T>
void Take(T& target, const Where& where) {
  size_t wanted;
  if constexpr (std::is_same_v<T, std::string>) {
    wanted = target.size();
  } else {
    wanted = sizeof(T);
  }
  if (ReadBytes(FileNumber, target, where) < wanted) RaiseRuntimeError(62, where);
}

// A read of count bytes into a byte array, for fields that the walk takes
// apart itself.
void TakeBytes(unsigned char* target, size_t count, const Where& where) {
  if (ReadBytes(FileNumber, target, count, where) < count) RaiseRuntimeError(62, where);
}

// A 16-bit little-endian signed integer from two bytes.
int16_t Int16At(const unsigned char* bytes) {
  return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

// Sets text to a string of n blanks: a negative n is error 5, and a string
// that does not fit in memory error 14.
void MakeSpaces(std::string& text, int n, const Where& where) {
  if (n < 0) RaiseRuntimeError(5, where);
  try {
    text.assign(static_cast<size_t>(n), ' ');
  } catch (const std::bad_alloc&) {
    RaiseRuntimeError(14, where);
  }
}

std::string_view VersionText(int16_t version) {
  switch (version) {
    case 1028: return "123 version 1.0 or 1A";
    case 1029: return "Symphony version 1.0";
    default: return "123 version 2.0, 2.1, or Symphony version 1.1";
  }
}

// "Kind" format, "Row =" row, "Col =" column: the start of every cell line.
void PrintCellAddress(std::string_view kind) {
  PrintString(kind, PrintMode::Continue);
  PrintInteger(Format, PrintMode::NextZone);
  PrintString("Row =", PrintMode::Continue);
  PrintInteger(Row, PrintMode::NextZone);
  PrintString("Col =", PrintMode::Continue);
}

// One record: header, body, line. Returns false when the walk must end at
// once (a BOF record of an unknown version).
bool WalkOneRecord() {
  // Opcode and length in one read: the same bytes as two reads of two.
  unsigned char header[4];
  TakeBytes(header, sizeof header, Where::current());
  Opcode = Int16At(header);
  RecordLength = Int16At(header + 2);
  switch (Opcode) {
    case opcode::kBof:
      Take(VersionOrValue, Where::current());
      if (VersionOrValue < kFirstVersion || VersionOrValue > kLastVersion) {
        PrintString("NOT a Lotus File !", PrintMode::EndLine);
        return false;
      }
      PrintString("BOF:  Lotus ", PrintMode::Continue);
      PrintString(VersionText(VersionOrValue), PrintMode::EndLine);
      break;
    case opcode::kBlank:
      ReadCellHeader(Format, Row, Column);
      PrintCellAddress("Blank:  ");
      PrintInteger(Column, PrintMode::EndLine);
      break;
    case opcode::kInteger:
      ReadCellHeader(Format, Row, Column);
      Take(VersionOrValue, Where::current());
      PrintCellAddress("Integer:");
      PrintInteger(Column, PrintMode::NextZone);
      PrintInteger(VersionOrValue, PrintMode::EndLine);
      break;
    case opcode::kNumber:
      ReadCellHeader(Format, Row, Column);
      Take(RealValue, Where::current());
      PrintCellAddress("Number: ");
      PrintInteger(Column, PrintMode::NextZone);
      PrintReal(RealValue, PrintMode::EndLine);
      break;
    case opcode::kLabel:
      ReadCellHeader(Format, Row, Column);
      MakeSpaces(LabelText, RecordLength - 6, Where::current());
      Take(LabelText, Where::current());
      Take(OneCharacter, Where::current());
      PrintCellAddress("Label:  ");
      PrintInteger(Column, PrintMode::NextZone);
      PrintString(LabelText, PrintMode::EndLine);
      break;
    case opcode::kFormula: {
      ReadCellHeader(Format, Row, Column);
      Take(RealValue, Where::current());
      Take(RecordLength, Where::current());
      // The format has no negative sizes; a backwards move could make the
      // walk visit the same records for ever.
      if (RecordLength < 0) RaiseRuntimeError(63);
      auto target = static_cast<int32_t>(static_cast<uint32_t>(FilePosition(FileNumber)) +
                                         static_cast<uint32_t>(RecordLength));
      SeekTo(FileNumber, target);
      PrintCellAddress("Formula:");
      PrintInteger(Column, PrintMode::NextZone);
      PrintReal(RealValue, PrintMode::EndLine);
      break;
    }
    default:
      MakeSpaces(SkipBuffer, RecordLength, Where::current());
      Take(SkipBuffer, Where::current());
      PrintString("Opcode: ", PrintMode::Continue);
      PrintInteger(Opcode, PrintMode::EndLine);
      break;
  }
  return true;
}

// After a screenful: waits for a key. Returns false when it was Esc.
bool PauseGoesOn() {
  PrintString("", PrintMode::EndLine);
  PrintString("Press <ESC> to end or any other key for more . . .", PrintMode::EndLine);
  std::string key;
  while ((key = PollKey()).empty()) WaitForKeyInput();
  if (key == "\x1b") return false;
  ClearScreen();
  return true;
}

}  // namespace

void ReadCellHeader(int& format, int16_t& row, int16_t& column, const Where& where) {
  // The format byte, the column and the row in one read of the five bytes.
  unsigned char cell[kCellHeaderSize];
  TakeBytes(cell, sizeof cell, where);
  OneCharacter = cell[0];
  format = OneCharacter;
  column = Int16At(cell + 1);
  row = Int16At(cell + 3);
}

void DumpWorksheet(std::string_view fileName) {
  FileNumber = NextFreeFileNumber();
  OpenBinaryForReading(fileName, FileNumber);
  Opcode = 0;
  RecordCount = 0;
  while (Opcode != opcode::kEof) {
    if (!WalkOneRecord()) return;
    if (CursorRow() > 21 && !PauseGoesOn()) break;
    ++RecordCount;
  }
  PrintString("Number of Records Processed =", PrintMode::Continue);
  PrintInteger(RecordCount, PrintMode::EndLine);
  CloseAll();
}
