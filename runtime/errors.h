// The run-time frame in which both programs start, fail and end: numbered
// run-time errors, the report, the user break, the normal end and the
// termination sequence.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/where.h"

class Platform;

// The code of the condition that is ending the program: 0 normal end, 1..255
// a run-time error number, 0x800D a user break, 0x9000 and 0x9007 fatal
// internal conditions, 0x9800 and up system-level failures.
extern uint16_t TerminationCode;

inline constexpr uint16_t kUserBreak = 0x800D;
inline constexpr uint16_t kStringSpaceCorrupt = 0x9000;
inline constexpr uint16_t kOutOfStackSpace = 0x9007;
inline constexpr uint16_t kSystemLevel = 0x9800;  // codes from here up print no location

// Message keys besides the error texts (0x1000 + error number).
inline constexpr uint16_t kRedoFromStart = 0x8000;
inline constexpr uint16_t kBytesFree = 0x8001;
inline constexpr uint16_t kHitAnyKey = 0x8007;

// Where the program's own code called the run-time service that failed: a
// stable 16-bit number of the source file and the line of the call.
struct ErrorLocation {
  uint16_t unit = 0;
  uint16_t line = 0;
};
ErrorLocation LocationOf(const Where& where);

// Starts a program: the start-up checks, signal handling, the console and
// the routes of standard input and output. moduleName is the 8-character
// name that error reports print ("TABSCAN ", "TABBUILD").
void StartProgram(Platform& platform, std::string_view moduleName);

// Ends the program with run-time error number (1..255): the report, then the
// termination sequence. where is the program's own call site.
[[noreturn]] void RaiseRuntimeError(int number,
                                    const Where& where =
                                        Where::current());
// The same for the internal codes (0x9000, 0x9007, 0x9800, 0x9802).
[[noreturn]] void RaiseCondition(uint16_t code, const Where& where);

// Normal end: termination code 0, the termination sequence.
[[noreturn]] void EndProgram();

// User break during line input: "*Break*" at the cursor, then the
// termination sequence.
[[noreturn]] void BreakProgram();

// The termination sequence for the code in TerminationCode.
[[noreturn]] void TerminateProgram();

// The text stored under a message key; a key below 0x100 is the error number
// n and looked up as 0x1000 + n; a key the table lacks gives the text of
// 0x10FF, "Unprintable error".
std::string_view MessageText(uint16_t key);

// The process exit status for a termination code: 0 for a normal end, the
// error number for a run-time error, 130 for a user break, 255 otherwise.
int ExitStatusFor(uint16_t code);

// The file channel registers how to close every open channel; the
// termination sequence calls it after the report.
void SetCloseFilesHook(void (*closeAll)());
// Closes whatever a test left open, as the end of a program would.
void CloseFilesForTest();
