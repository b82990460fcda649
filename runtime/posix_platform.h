// The real host: a POSIX system with its controlling terminal.
#pragma once

#include <termios.h>

#include <string>

#include "runtime/platform.h"

class PosixPlatform final : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  bool ConsoleExists() override { return ttyFd_ >= 0; }
  bool StdinIsConsole() override { return stdinIsConsole_; }
  bool StdoutIsConsole() override { return stdoutIsConsole_; }
  TerminalSize ConsoleSize() override;
  bool LocaleIsUtf8() override { return utf8_; }
  void EnterRawMode() override;
  void RestoreMode() override;
  void WriteConsole(std::string_view bytes) override;
  int ReadConsoleByte(int timeoutMs) override;

  int ReadStdinByte(int timeoutMs) override;
  void WriteStdout(std::string_view bytes) override;

  int OpenFile(const std::string& path, FileAccess access, int* handle) override;
  int CreateFile(const std::string& path) override;
  int ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) override;
  int WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                size_t* done) override;
  int TruncateFile(int handle, uint64_t size) override;
  int CloseFile(int handle) override;
  int StatPath(const std::string& path, PathStatus* status) override;
  int ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) override;
  int FreeSpace(const std::string& path, uint64_t* bytes) override;
  int WorkingDirectory(std::string* path) override;

  void Sleep(int milliseconds) override;
  void InstallSignalHandlers() override;
  bool TakeBreak() override;
  [[noreturn]] void Exit(int status) override;

 private:
  // Waits until fd is readable, a user break is pending, or the timeout
  // passes; returns 1, kInterrupted or kTimedOut.
  int WaitReadable(int fd, int timeoutMs);

  int ttyFd_ = -1;
  bool stdinIsConsole_ = false;
  bool stdoutIsConsole_ = false;
  bool utf8_ = false;
  bool rawMode_ = false;
  termios savedMode_{};
  // Standard input is read in blocks; bytes not yet handed out wait here.
  unsigned char stdinBuffer_[4096];
  size_t stdinStart_ = 0;
  size_t stdinEnd_ = 0;
  bool stdinEnded_ = false;
};
