// The standard-output route: when standard output is not the console,
// printed characters go there instead of the screen. Line ends become CR LF,
// code 0 is dropped, every other byte goes out as it is; an output column
// is kept for the fit rule and the print zones. Bytes are collected in one
// block and written when it is full and when the console flushes.
//
// A write that standard output refuses is no silent loss: the first failure
// is remembered, every later byte is dropped, and OutputFailed is thrown for
// the run-time frame to end the program with.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "runtime/host/host.h"

// Standard output refused a write: the host error (an errno value).
struct OutputFailed {
  int error = 0;
};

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

  // Writes the collected bytes. Throws OutputFailed when standard output
  // refuses them; once it has, nothing is written any more.
  void Flush();
  // Writes the collected bytes and then bytes, at once and without throwing:
  // for the error report, which ends the program anyway. Returns 0, or the
  // host error with which standard output failed, now or before.
  int WriteNow(std::string_view bytes);

 private:
  void Append(const char* bytes, size_t count);
  // Writes bytes unless standard output has failed; on a failure remembers
  // it and returns the host error.
  int Write(std::string_view bytes);

  StandardStreams& streams_;
  int failure_ = 0;
  int column_ = 1;
  std::unique_ptr<char[]> block_;
  size_t length_ = 0;
};
