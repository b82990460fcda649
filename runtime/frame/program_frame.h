// The run-time frame in which both programs start, fail and end: numbered
// run-time errors and their report, the user break, the normal end and the
// termination sequence.
//
// A program's main flow runs inside ProgramFrame::Run. Whatever ends the
// program (RaiseRuntimeError, EndProgram, BreakProgram) throws a
// ProgramEnd, which unwinds to the frame; the frame reports it, closes the
// files, waits for a key when the report was shown on the console, restores
// the terminal and gives the process exit status. A write that standard
// output refuses reaches the frame as the console's OutputFailed, and ends
// the program the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/frame/run_time_error.h"
#include "runtime/frame/where.h"
#include "runtime/host/host.h"

// Where the program's own code called the run-time service that failed: a
// stable 16-bit number of the source file and the line of the call.
struct ErrorLocation {
  uint16_t unit = 0;
  uint16_t line = 0;
};
ErrorLocation LocationOf(const Where& where);

// What ends the program: the termination code (0 normal end, 1..255 a
// run-time error number, kUserBreak, the fatal internal conditions and the
// system-level failures) and where it was raised.
struct ProgramEnd {
  uint16_t code = 0;
  ErrorLocation location;
};

// Ends the program with a run-time error: the report, then the termination
// sequence. where is the program's own call site.
[[noreturn]] void RaiseRuntimeError(RunTimeError error, const Where& where = Where::current());
// The same for the internal codes (0x9000, 0x9007, 0x9800, 0x9802).
[[noreturn]] void RaiseCondition(uint16_t code, const Where& where);
// Normal end: termination code 0, the termination sequence.
[[noreturn]] void EndProgram();
// User break during line input: "*Break*" at the cursor, then the
// termination sequence.
[[noreturn]] void BreakProgram();

// The end of a program whose standard output refused a write with the host
// error: a quiet end (kOutputClosed) when the reader has gone, otherwise the
// run-time error of the failure (61 for a full disk, 57 for the rest),
// located at where.
ProgramEnd EndOfFailedOutput(int hostError, const Where& where = Where::current());

// Runs a program's main flow and gives the end that ended it, or nothing
// when the flow returned. Besides a ProgramEnd, whatever else escapes the
// flow ends it too: memory that the host refuses, or a string too long to
// make, as Out of string space (14); a failed write to standard output as
// EndOfFailedOutput says; anything else as Unprintable error (255).
std::optional<ProgramEnd> RunFlow(const std::function<void()>& flow);

// The process exit status for a termination code: 0 for a normal end, the
// error number for a run-time error, 130 for a user break, 141 when the
// reader of standard output has gone (as for a process that SIGPIPE ended),
// 255 otherwise.
int ExitStatusFor(uint16_t code);

// What the termination sequence closes after the report: the file channels.
class OpenFiles {
 public:
  virtual ~OpenFiles() = default;
  // Closes every open file; a failure raises its run-time error.
  virtual void CloseAll(const Where& where) = 0;
};

class ProgramFrame {
 public:
  // Starts a program: the start-up checks, signal handling, the console and
  // the routes of standard input and output. moduleName is the 8-character
  // name that error reports print ("TABSCAN ", "TABBUILD"); readsKeys tells
  // the console whether the program's flow reads keys.
  ProgramFrame(const Host& host, std::string_view moduleName,
               ReadsKeys readsKeys = ReadsKeys::Yes);
  ProgramFrame(const ProgramFrame&) = delete;
  ProgramFrame& operator=(const ProgramFrame&) = delete;

  Console& console() { return console_; }

  // The files that the termination sequence closes.
  void CloseFilesWith(OpenFiles& files) { files_ = &files; }

  // Runs the main flow (RunFlow) and then the termination sequence for
  // whatever ended it (a flow that returns ends normally). Returns the exit
  // status.
  int Run(const std::function<void()>& mainFlow);

  // The report of end (for an error or condition), then the termination
  // sequence: files closed, the key wait when both standard handles are the
  // console, the screen and the terminal restored. Returns the exit status.
  // What waits for standard output is written first: when standard output
  // refuses it, a normal end becomes the end of that failure, and any other
  // end keeps its code. Once standard output has failed, reports go to
  // standard error.
  int TerminateProgram(ProgramEnd end);

 private:
  void Report(const ProgramEnd& end);
  void ReportBreak();
  void KeyWait();

  Host host_;
  char moduleName_[8];
  Console console_;
  OpenFiles* files_ = nullptr;
};
