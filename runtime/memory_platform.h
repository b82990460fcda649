// An in-memory host for tests: a scripted terminal and keyboard, captured
// standard handles, a small file system with fault injection, and a process
// exit that throws ProgramExit instead of ending the test.
#pragma once

#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/platform.h"

// Thrown by MemoryPlatform::Exit: the program ended with this status.
struct ProgramExit {
  int status;
};

class MemoryPlatform final : public Platform {
 public:
  MemoryPlatform();

  // --- Set-up of the console and standard handles ---
  bool consoleExists = true;
  bool stdinIsConsole = true;
  bool stdoutIsConsole = true;
  bool utf8 = true;
  TerminalSize size{80, 25};
  // Where the terminal reports its cursor when asked (1-based).
  int startRow = 1;
  int startColumn = 1;
  // Bytes the user types, in order; kTimedOut entries stand for a pause long
  // enough to end an escape sequence, kInterrupted entries for a user break
  // (SIGINT) that arrives there.
  std::deque<int> keys;
  // Standard input when it is not the console; kInterrupted entries stand
  // for a user break, as in keys.
  std::deque<int> stdinBytes;

  void TypeKeys(std::string_view bytes);
  void Pause() { keys.push_back(kTimedOut); }
  void FeedStdin(std::string_view bytes);
  // A user break (SIGINT) arrives now.
  void RaiseBreak() { breakPending_ = true; }

  // --- What the program did ---
  std::string consoleOutput;  // every byte written to the terminal
  std::string stdoutOutput;   // every byte written to standard output
  bool rawMode = false;
  int rawModeEntries = 0;
  int sleptMs = 0;
  bool signalsInstalled = false;
  // The timeoutMs of every ReadConsoleByte call, in order.
  std::vector<int> consoleReadTimeouts;

  // --- The file system ---
  std::string workingDirectory = "/work";
  uint64_t freeBytes = 123456789;
  // Bytes that may still be written before writes fail with ENOSPC; no
  // limit when negative.
  int64_t diskSpace = -1;

  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::string_view data);
  bool Exists(const std::string& path) const;
  std::string FileData(const std::string& path) const;
  // Opens of this path that ask for writing (a read-only file), or for any
  // access at all, fail with error (an errno value).
  void MakeReadOnly(const std::string& path, int error = EACCES) { Deny(path, 0b011, error); }
  void DenyAllAccess(const std::string& path, int error = EACCES) { Deny(path, 0b111, error); }
  // Host errors that the next matching call reports once.
  int nextReadError = 0;
  int nextWriteError = 0;
  int nextCloseError = 0;
  int nextCreateError = 0;
  int directoryError = 0;  // every ReadDirectory fails with this
  // A damaged place in every file: a read or write that reaches the byte at
  // this offset moves the bytes before it and then fails with the error, as
  // a host reports a bad sector. No damage when negative.
  int64_t readFaultOffset = -1;
  int readFaultError = EIO;
  int64_t writeFaultOffset = -1;
  int writeFaultError = EIO;
  // Looking up path (StatPath) or opening it fails with error.
  void FailPath(const std::string& path, int error) { pathErrors_[path] = error; }
  int OpenHandles() const;

  // --- Platform ---
  bool ConsoleExists() override { return consoleExists; }
  bool StdinIsConsole() override { return consoleExists && stdinIsConsole; }
  bool StdoutIsConsole() override { return consoleExists && stdoutIsConsole; }
  TerminalSize ConsoleSize() override { return consoleExists ? size : TerminalSize{}; }
  bool LocaleIsUtf8() override { return utf8; }
  void EnterRawMode() override;
  void RestoreMode() override { rawMode = false; }
  void WriteConsole(std::string_view bytes) override;
  int ReadConsoleByte(int timeoutMs) override;
  int ReadStdinByte(int timeoutMs) override;
  void WriteStdout(std::string_view bytes) override { stdoutOutput.append(bytes); }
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
  void Sleep(int milliseconds) override { sleptMs += milliseconds; }
  void InstallSignalHandlers() override { signalsInstalled = true; }
  bool TakeBreak() override;
  [[noreturn]] void Exit(int status) override;

 private:
  struct Node {
    bool isDirectory = false;
    bool isOther = false;  // a FIFO or device
    std::string data;
    int deniedMask = 0;  // bit 1 << FileAccess value: that access is refused
    int denyError = EACCES;
  };
  struct Handle {
    std::string path;
    FileAccess access;
  };
  void Deny(const std::string& path, int mask, int error);
  static std::string Parent(const std::string& path);
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;

  std::map<std::string, Node> nodes_;
  std::map<int, Handle> handles_;
  std::map<std::string, int> pathErrors_;
  int nextHandle_ = 3;
  bool breakPending_ = false;

 public:
  // A FIFO or device node at path.
  void AddSpecialFile(const std::string& path) { nodes_[path].isOther = true; }
};
