#include "runtime/errors.h"

#include <charconv>
#include <cstring>
#include <new>

#include "runtime/console.h"
#include "runtime/platform.h"

uint16_t TerminationCode = 0;

namespace {

struct Message {
  uint16_t key;
  std::string_view text;
};

// Looked up from the start; the first entry with the key wins. 0xFFFF ends
// the list.
constexpr Message kMessages[] = {
    {0x8000, "Redo from start"},
    {0x8001, "Bytes free\r"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x800D, "*Break*"},
    {0x9000, "String space corrupt"},
    {0x9007, "Out of stack space"},
    {0x9800, "Requires DOS 2.10 or later"},
    {0x9802, "Out of memory"},
    {0x1000 + 5, "Illegal function call"},
    {0x1000 + 7, "Out of memory"},
    {0x1000 + 14, "Out of string space"},
    {0x1000 + 24, "Device timeout"},
    {0x1000 + 25, "Device fault"},
    {0x1000 + 27, "Out of paper"},
    {0x1000 + 52, "Bad file name or number"},
    {0x1000 + 53, "File not found"},
    {0x1000 + 55, "File already open"},
    {0x1000 + 57, "Device I/O error"},
    {0x1000 + 61, "Disk full"},
    {0x1000 + 62, "Input past end of file"},
    {0x1000 + 63, "Bad record number"},
    {0x1000 + 64, "Bad file name"},
    {0x1000 + 67, "Too many files"},
    {0x1000 + 68, "Device unavailable"},
    {0x1000 + 70, "Permission denied"},
    {0x1000 + 71, "Disk not ready"},
    {0x1000 + 72, "Disk-media error"},
    {0x1000 + 75, "Path/File access error"},
    {0x1000 + 76, "Path not found"},
    {0x10FF, "Unprintable error"},
    {0xFFFF, ""},
};

constexpr uint16_t kIn = 0x8008;
constexpr uint16_t kModule = 0x800B;
constexpr uint16_t kAtAddress = 0x800C;

Platform* host = nullptr;
char moduleName[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
void (*closeFiles)() = nullptr;
ErrorLocation location;

void AppendHex4(std::string& out, uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// The report: a line end, the message, and for codes below the system
// level " in module NAME at address XXXX:YYYY", then a line end. On the
// console it is written at the screen's cursor and the screen follows it;
// otherwise it goes to standard output.
void Report(uint16_t code) {
  std::string line(MessageText(code));
  if (code < kSystemLevel) {
    line += MessageText(kIn);
    line += MessageText(kModule);
    line.append(moduleName, sizeof moduleName);
    line += MessageText(kAtAddress);
    AppendHex4(line, location.unit);
    line += ':';
    AppendHex4(line, location.line);
  }
  FlushConsole();
  if (OutputIsScreen()) {
    ScreenLineEnd();
    ScreenWriteText(line);
    ScreenLineEnd();
    FlushConsole();
  } else {
    host->WriteStdout("\r\n" + line + "\r\n");
  }
}

void KeyWait() {
  WriteLineEnd();
  WriteText(MessageText(kHitAnyKey));
  FlushConsole();
  host->Sleep(200);
  DiscardTypeAhead();
  ReadKey();
  WriteLineEnd();
}

void OnOutOfMemory() {
  // Reached only when the host refuses memory; the report itself needs
  // none beyond what is already there.
  std::set_new_handler(nullptr);
  RaiseRuntimeError(14, Where::current());
}

}  // namespace

ErrorLocation LocationOf(const Where& where) {
  // The unit number is a 16-bit FNV-1a hash of the source file's base name,
  // so it stays the same from build to build and from machine to machine.
  const char* file = where.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  uint32_t hash = 2166136261u;
  for (const char* p = file; *p; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 16777619u;
  }
  return {static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
          static_cast<uint16_t>(where.line())};
}

std::string_view MessageText(uint16_t key) {
  if (key < 0x100) key = static_cast<uint16_t>(0x1000 + key);
  for (const Message& m : kMessages) {
    if (m.key == 0xFFFF) break;
    if (m.key == key) return m.text;
  }
  return MessageText(0x10FF);
}

int ExitStatusFor(uint16_t code) {
  if (code == 0) return 0;
  if (code <= 255) return code;
  if (code == kUserBreak) return 130;
  return 255;
}

void SetCloseFilesHook(void (*closeAll)()) { closeFiles = closeAll; }

void CloseFilesForTest() {
  if (closeFiles) closeFiles();
}

void StartProgram(Platform& platform, std::string_view name) {
  host = &platform;
  SetHost(&platform);
  TerminationCode = 0;
  location = {};
  std::memset(moduleName, ' ', sizeof moduleName);
  std::memcpy(moduleName, name.data(), std::min(name.size(), sizeof moduleName));
  // The host has no DOS version, stack or memory sizing to check; those
  // start-up checks pass. Break checking: SIGINT becomes a pending break.
  platform.InstallSignalHandlers();
  StartConsole(platform);
  std::set_new_handler(OnOutOfMemory);
}

void RaiseRuntimeError(int number, const Where& where) {
  RaiseCondition(static_cast<uint16_t>(number), where);
}

void RaiseCondition(uint16_t code, const Where& where) {
  TerminationCode = code;
  location = LocationOf(where);
  Report(code);
  TerminateProgram();
}

void EndProgram() {
  TerminationCode = 0;
  TerminateProgram();
}

void BreakProgram() {
  DiscardTypeAhead();
  WriteText(MessageText(kUserBreak));
  TerminationCode = kUserBreak;
  TerminateProgram();
}

void TerminateProgram() {
  // Files close after the report. A failure while closing raises its own
  // condition, which reports and comes back here; the channels closed so far
  // are gone by then.
  if (closeFiles) closeFiles();
  uint16_t code = TerminationCode;
  if (code < kSystemLevel && code != 0 && host->StdinIsConsole() && host->StdoutIsConsole()) {
    KeyWait();
  }
  RestoreScreen();
  FlushConsole();
  host->RestoreMode();
  host->Exit(ExitStatusFor(code));
  // The host's Exit never returns (the in-memory host throws).
  __builtin_unreachable();
}
