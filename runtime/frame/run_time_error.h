// The run-time errors that end a program with a numbered report, each with
// its number and its text in one list, and the message table that the
// report, line input and the listing take their texts from.
#pragma once

#include <cstdint>
#include <string_view>

// Number, name and text of every run-time error the programs can raise.
#define TAB_RUN_TIME_ERRORS(E)                   \
  E(5, IllegalFunctionCall, "Illegal function call") \
  E(7, OutOfMemory, "Out of memory")             \
  E(14, OutOfStringSpace, "Out of string space") \
  E(24, DeviceTimeout, "Device timeout")         \
  E(25, DeviceFault, "Device fault")             \
  E(27, OutOfPaper, "Out of paper")              \
  E(52, BadFileNameOrNumber, "Bad file name or number") \
  E(53, FileNotFound, "File not found")          \
  E(55, FileAlreadyOpen, "File already open")    \
  E(57, DeviceIoError, "Device I/O error")       \
  E(61, DiskFull, "Disk full")                   \
  E(62, InputPastEndOfFile, "Input past end of file") \
  E(63, BadRecordNumber, "Bad record number")    \
  E(64, BadFileName, "Bad file name")            \
  E(67, TooManyFiles, "Too many files")          \
  E(68, DeviceUnavailable, "Device unavailable") \
  E(70, PermissionDenied, "Permission denied")   \
  E(71, DiskNotReady, "Disk not ready")          \
  E(72, DiskMediaError, "Disk-media error")      \
  E(75, PathFileAccessError, "Path/File access error") \
  E(76, PathNotFound, "Path not found")          \
  E(255, UnprintableError, "Unprintable error")

enum class RunTimeError : uint8_t {
#define TAB_ERROR_ENUMERATOR(number, name, text) name = number,
  TAB_RUN_TIME_ERRORS(TAB_ERROR_ENUMERATOR)
#undef TAB_ERROR_ENUMERATOR
};

constexpr int ErrorNumber(RunTimeError error) { return static_cast<int>(error); }

// Message keys besides the error texts (0x1000 + error number).
inline constexpr uint16_t kRedoFromStart = 0x8000;
inline constexpr uint16_t kBytesFree = 0x8001;
inline constexpr uint16_t kHitAnyKey = 0x8007;
inline constexpr uint16_t kIn = 0x8008;
inline constexpr uint16_t kModule = 0x800B;
inline constexpr uint16_t kAtAddress = 0x800C;

// Termination codes beyond the error numbers: a user break, the fatal
// internal conditions, and the system-level failures from kSystemLevel up,
// which print no location.
inline constexpr uint16_t kUserBreak = 0x800D;
// The reader of standard output has gone (a closed pipe): a quiet end,
// without a report.
inline constexpr uint16_t kOutputClosed = 0x800E;
inline constexpr uint16_t kStringSpaceCorrupt = 0x9000;
inline constexpr uint16_t kOutOfStackSpace = 0x9007;
inline constexpr uint16_t kSystemLevel = 0x9800;

// The text stored under a message key; a key below 0x100 is the error number
// n and looked up as 0x1000 + n; a key the table lacks gives the text of
// 0x10FF, "Unprintable error".
std::string_view MessageText(uint16_t key);
inline std::string_view MessageText(RunTimeError error) {
  return MessageText(static_cast<uint16_t>(ErrorNumber(error)));
}
