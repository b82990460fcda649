/*
 * Builds worksheet bytes from small pieces: Le16 and Real give little-endian fields, Record puts
 * an opcode and body length before a body, and Cell makes a cell header, all of which the sheet
 * builders join. Host file helpers, a self-removing scratch directory and a splitter of CR LF
 * output serve the tests that check files and output.
 */
#include "tests/worksheet_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

std::string Le16(int value) {
  auto v = static_cast<uint16_t>(value);
  // Low byte first, e.g. 0x1234 gives 34 12; -1 wraps to FF FF.
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

std::string Real(double value) {
  uint64_t bits;
  // Copies the double's bit pattern, then emits it low byte first whatever the machine's byte
  // order.
  std::memcpy(&bits, &value, 8);
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

std::string Record(int opcode, const std::string& body) {
  // The length covers only the body, e.g. Record(1, "") is the four bytes 01 00 00 00.
  return Le16(opcode) + Le16(static_cast<int>(body.size())) + body;
}

std::string Cell(int format, int column, int row) {
  return std::string(1, static_cast<char>(format)) + Le16(column) + Le16(row);
}

std::string Bof(int version) { return Record(0, Le16(version)); }

std::string Eof() { return Record(1, ""); }

std::string BlankSheet(int count, const std::string& tail) {
  std::string file = Bof();
  // Rows start at 1, so count 3 fills rows 1, 2 and 3 of column 0.
  for (int i = 1; i <= count; ++i) file += Record(12, Cell(127, 0, i));
  return file + tail;
}

std::string SmallSheet() { return Bof(1030) + Record(13, Cell(127, 0, 0) + Le16(42)) + Eof(); }

std::string SampleSheet() {
  std::string file = Bof(1028);
  for (int row = 0; row < 6; ++row) {
    auto widthRecord = [&](int column, int width) {
      // Width records are written only in row 0, each right after that column's cell.
      if (row == 0) file += Record(8, Le16(column) + std::string(1, static_cast<char>(width)));
    };
    // The label text is followed by a terminating zero byte.
    file += Record(15, Cell(127, 0, row) + "'This is a Label" + '\0');
    widthRecord(0, 16);
    file += Record(15, Cell(127, 1, row) + "'So's This" + '\0');
    widthRecord(1, 12);
    file += Record(13, Cell(127, 2, row) + Le16(12345));
    widthRecord(2, 7);
    file += Record(14, Cell(34, 3, row) + Real(57.23));
    widthRecord(3, 9);
    file += Record(14, Cell(5, 4, row) + Real(12.3456789));
    widthRecord(4, 9);
    file += Record(13, Cell(127, 6, row) + Le16(99));
    widthRecord(6, 9);
  }
  return file + Eof();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> EntryNames(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting makes the result independent of the directory's iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tabtest.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the buffer must be writable.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  // E.g. "a\r\nb" gives "a" and "b"; "a\r\n" gives only "a"; an empty output gives no lines.
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}
