// The standard-output route: when standard output is not the console,
// printed characters go there instead of the screen. Line ends become CR LF,
// code 0 is dropped, every other byte goes out as it is; an output column
// is kept for the fit rule and the print zones. Bytes are collected in one
// block and written when it is full and when the console flushes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "runtime/host/host.h"

class OutputStream {
 public:
  explicit OutputStream(StandardStreams& streams);

  // The character writer: control codes act as on a teletype.
  void WriteText(std::string_view text);
  // Text that holds no control code (number texts, the spaces of a zone),
  // copied whole.
  void WritePlain(std::string_view text);
  void LineEnd();
  // Characters already on the line: output column - 1.
  int LineUsed() const { return column_ - 1; }

  // Writes the collected bytes.
  void Flush();

 private:
  void Append(const char* bytes, size_t count);

  StandardStreams& streams_;
  int column_ = 1;
  std::unique_ptr<char[]> block_;
  size_t length_ = 0;
};
