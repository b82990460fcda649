// A host for the micro benchmarks: no terminal, standard input and output
// redirected, and every byte for standard output thrown away, so that a
// benchmark of print items measures the console's own work and no write.
// Files are the real host's.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/host/host.h"
#include "runtime/host/posix_host.h"

class NullPlatform final : public Platform {
 public:
  // Bytes that WriteStdout was given, and in how many calls.
  size_t stdoutBytes = 0;
  size_t stdoutWrites = 0;

  bool ConsoleExists() override { return false; }
  bool StdinIsConsole() override { return false; }
  bool StdoutIsConsole() override { return false; }
  TerminalSize ConsoleSize() override { return {}; }
  bool LocaleIsUtf8() override { return true; }
  void EnterRawMode() override {}
  void RestoreMode() override {}
  void WriteConsole(std::string_view) override {}
  int ReadConsoleByte(int) override { return kEndOfInput; }
  int ReadStdinByte(int) override { return kEndOfInput; }
  void WriteStdout(std::string_view bytes) override {
    stdoutBytes += bytes.size();
    ++stdoutWrites;
  }

  int OpenFile(const std::string& path, FileAccess access, int* handle) override {
    return files_.OpenFile(path, access, handle);
  }
  int CreateFile(const std::string& path) override { return files_.CreateFile(path); }
  int ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) override {
    return files_.ReadFile(handle, offset, buffer, count, done);
  }
  int WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                size_t* done) override {
    return files_.WriteFile(handle, offset, buffer, count, done);
  }
  int TruncateFile(int handle, uint64_t size) override { return files_.TruncateFile(handle, size); }
  int CloseFile(int handle) override { return files_.CloseFile(handle); }
  int StatPath(const std::string& path, PathStatus* status) override {
    return files_.StatPath(path, status);
  }
  int ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) override {
    return files_.ReadDirectory(path, entries);
  }
  int FreeSpace(const std::string& path, uint64_t* bytes) override {
    return files_.FreeSpace(path, bytes);
  }
  int WorkingDirectory(std::string* path) override { return files_.WorkingDirectory(path); }

  void Sleep(int) override {}
  void InstallSignalHandlers() override {}
  bool TakeBreak() override { return false; }
  [[noreturn]] void Exit(int status) override { files_.Exit(status); }

 private:
  PosixPlatform files_;
};
