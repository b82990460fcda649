// The platform seam: everything the host provides to the programs. The
// programs' own code reaches the terminal, the keyboard, the standard
// handles, the file system, the clock, signals and process exit only through
// this interface. PosixPlatform is the real host; MemoryPlatform is an
// in-memory host for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Results of the byte reads below that are not a byte.
inline constexpr int kTimedOut = -1;     // nothing arrived within the timeout
inline constexpr int kEndOfInput = -2;   // the handle will give no more bytes
inline constexpr int kInterrupted = -3;  // a user break is pending

// A wait of this many milliseconds lasts until something arrives.
inline constexpr int kWaitForever = -1;

enum class FileAccess { ReadWrite, WriteOnly, ReadOnly };

struct TerminalSize {
  int columns = 0;  // 0 when unknown
  int rows = 0;
};

enum class PathKind { Missing, Regular, Directory, Other };

struct PathStatus {
  PathKind kind = PathKind::Missing;
  uint64_t size = 0;
};

struct DirectoryEntry {
  std::string name;  // host bytes, as stored
  bool isDirectory = false;
};

// Host error numbers are errno values; 0 is success.
class Platform {
 public:
  virtual ~Platform() = default;

  // --- The console: the controlling terminal ---
  // Whether a controlling terminal exists at all.
  virtual bool ConsoleExists() = 0;
  // Whether standard input / output is that same terminal device.
  virtual bool StdinIsConsole() = 0;
  virtual bool StdoutIsConsole() = 0;
  // The terminal's size at the time of the call; zeros when unknown.
  virtual TerminalSize ConsoleSize() = 0;
  // Whether the locale's character set is UTF-8.
  virtual bool LocaleIsUtf8() = 0;
  // Raw mode: no echo, no canonical input, no signal keys, no CR/NL
  // translation. EnterRawMode saves the mode it replaces; RestoreMode puts
  // it back and may be called any number of times.
  virtual void EnterRawMode() = 0;
  virtual void RestoreMode() = 0;
  // Bytes for the terminal, written at once and whole (retried on EINTR and
  // short writes). Failures are ignored.
  virtual void WriteConsole(std::string_view bytes) = 0;
  // One byte typed at the terminal. Waits up to timeoutMs (0: only what is
  // there already; kWaitForever: until a byte arrives). Returns the byte,
  // kTimedOut, kEndOfInput, or kInterrupted when a user break is pending
  // (the break stays pending; see TakeBreak).
  virtual int ReadConsoleByte(int timeoutMs) = 0;

  // --- Standard handles ---
  // One byte of standard input, with the same waiting rules and results as
  // ReadConsoleByte.
  virtual int ReadStdinByte(int timeoutMs) = 0;
  // Bytes for standard output, written whole; failures are ignored.
  virtual void WriteStdout(std::string_view bytes) = 0;

  // --- The file system; paths are host byte strings ---
  // Opens an existing regular file without blocking. A directory fails with
  // EISDIR; a FIFO, device or socket with kNotRegularFile.
  virtual int OpenFile(const std::string& path, FileAccess access, int* handle) = 0;
  // Creates an empty regular file with ordinary permissions; fails with
  // EEXIST when the name exists.
  virtual int CreateFile(const std::string& path) = 0;
  // Reads or writes at an absolute byte offset; *done receives the count
  // moved, which may be short (end of file, disk full), also when an error
  // stopped the transfer after some bytes.
  virtual int ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) = 0;
  virtual int WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                        size_t* done) = 0;
  virtual int TruncateFile(int handle, uint64_t size) = 0;
  virtual int CloseFile(int handle) = 0;
  virtual int StatPath(const std::string& path, PathStatus* status) = 0;
  // Every entry of a directory except "." and "..", in no particular order.
  virtual int ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) = 0;
  // Bytes available to an unprivileged user on the file system of path.
  virtual int FreeSpace(const std::string& path, uint64_t* bytes) = 0;
  virtual int WorkingDirectory(std::string* path) = 0;

  // --- Clock ---
  virtual void Sleep(int milliseconds) = 0;

  // --- Signals ---
  // SIGINT becomes a pending user break; SIGTERM, SIGHUP, SIGQUIT and the
  // other signals that would end the process (SIGALRM, SIGUSR1/2, ...) unless
  // ignored already, restore the terminal and end the process with 128 + the
  // signal number; SIGPIPE and SIGXFSZ are ignored, so that writes fail with
  // an error instead.
  virtual void InstallSignalHandlers() = 0;
  // Whether a user break is pending; clears it.
  virtual bool TakeBreak() = 0;

  // --- Process ---
  [[noreturn]] virtual void Exit(int status) = 0;
};

// Error number that OpenFile gives for an existing path that is neither a
// regular file nor a directory.
inline constexpr int kNotRegularFile = 1000;

// The host of this run. SetHost is called once at program start (and by each
// test that builds a program on a MemoryPlatform).
Platform& Host();
void SetHost(Platform* platform);
