// Worksheet bytes for tests, built field by field from the record layout.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

std::string Le16(int value);
std::string Byte(int value);
std::string Real(double value);
// A record: opcode, body length, body.
std::string Record(int opcode, const std::string& body);
// A cell header: format byte, column, row.
std::string Cell(int format, int column, int row);
std::string Bof(int version = 1028);
std::string Eof();
// A worksheet of a BOF record, blank cells in rows 1..count of column 0 and
// then tail (the EOF record unless told).
std::string BlankSheet(int count, const std::string& tail = Eof());

// A BOF record of version 1030, one integer cell (42 at row 0, column 0)
// and the EOF record.
std::string SmallSheet();

// TABSHEET.WKS as the sheet writer must produce it: the BOF record, six rows
// of two labels, two integers and two numbers with a column-width record
// after each column's first cell in row 0, and the EOF record; 664 bytes.
std::string SampleSheet();

// Output of the standard-output route split at its CR LF line ends; a last
// line without its line end is kept as it is.
std::vector<std::string> OutputLines(const std::string& output);

// Writes bytes to a file of the host file system.
void WriteHostFile(const std::string& path, const std::string& bytes);
std::string ReadHostFile(const std::string& path);
// The names of a host directory's entries, sorted byte by byte: a file left
// behind shows here.
std::vector<std::string> EntryNames(const std::filesystem::path& directory);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
