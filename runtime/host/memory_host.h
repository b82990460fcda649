// An in-memory host for tests: a scripted terminal and keyboard, captured
// standard handles, a small file system with fault injection whose
// directory search gives entries in a scrambled order as real directories
// do, and a process whose user breaks a test raises.
#pragma once

#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "runtime/host/host.h"

class MemoryProcess final : public Process {
 public:
  bool utf8 = true;
  int sleptMs = 0;

  // A user break (SIGINT) arrives now.
  void RaiseBreak() { breakPending_ = true; }
  bool BreakPending() const { return breakPending_; }

  bool LocaleIsUtf8() override { return utf8; }
  void Sleep(int milliseconds) override { sleptMs += milliseconds; }
  void InstallSignalHandlers() override {}
  bool TakeBreak() override;

 private:
  bool breakPending_ = false;
};

class MemoryTerminal final : public Terminal {
 public:
  explicit MemoryTerminal(MemoryProcess& process) : process_(process) {}

  bool exists = true;
  TerminalSize size{80, 25};
  bool addressesCursor = true;  // false: a dumb terminal
  // Where the terminal reports its cursor when asked (1-based).
  int startRow = 1;
  int startColumn = 1;
  // Bytes the user types, in order; kTimedOut entries stand for a pause long
  // enough to end an escape sequence, kInterrupted entries for a user break
  // (SIGINT) that arrives there. Once they are used up, a read that would
  // wait for ever finds the terminal gone (kEndOfInput).
  std::deque<int> keys;
  void TypeKeys(std::string_view bytes);
  void Pause() { keys.push_back(kTimedOut); }
  // Among the keys: the window takes a new size (SIGWINCH), or the program
  // is stopped and continued (SIGCONT). The event arrives when a wait
  // without a timeout reaches it; a wait with a timeout ends before it.
  void Resize(TerminalSize newSize);
  void Continue();

  // What the program did.
  std::string output;  // every byte written to the terminal
  bool rawMode = false;
  int rawModeEntries = 0;
  std::vector<int> readTimeouts;  // the timeoutMs of every ReadByte call, in order
  // Where in output each event arrived.
  std::vector<size_t> eventsAt;

  // Events that arrived and were not taken yet.
  bool EventsPending() const { return pendingEvents_.Any(); }

  bool Exists() override { return exists; }
  TerminalSize Size() override { return exists ? size : TerminalSize{}; }
  bool AddressesCursor() override { return addressesCursor; }
  void EnterRawMode() override;
  void RestoreMode() override { rawMode = false; }
  void Write(std::string_view bytes) override;
  int ReadByte(int timeoutMs) override;
  TerminalEvents TakeEvents() override;

 private:
  // An entry of keys that stands for the next scripted event.
  static constexpr int kEventMark = -100;
  struct ScriptedEvent {
    bool continued;
    TerminalSize size;
  };
  MemoryProcess& process_;
  std::deque<ScriptedEvent> script_;
  TerminalEvents pendingEvents_;
};

class MemoryStreams final : public StandardStreams {
 public:
  MemoryStreams(MemoryTerminal& terminal, MemoryProcess& process)
      : terminal_(terminal), process_(process) {}
  // Standard input ends its waits for pending terminal events as the
  // terminal does; the events themselves come in the terminal's keys.

  // Whether the handles are the terminal (only while one exists).
  bool inputIsTerminal = true;
  bool outputIsTerminal = true;
  // Standard input when it is not the terminal; kInterrupted entries stand
  // for a user break, as in MemoryTerminal::keys.
  std::deque<int> input;
  void FeedInput(std::string_view bytes);
  std::string output;  // every byte written to standard output
  // Writes to standard output fail with this host error; none when 0.
  int outputError = 0;
  std::string errorOutput;  // every byte written to standard error

  bool InputIsTerminal() override { return terminal_.exists && inputIsTerminal; }
  bool OutputIsTerminal() override { return terminal_.exists && outputIsTerminal; }
  int ReadInputByte(int timeoutMs) override;
  int WriteOutput(std::string_view bytes) override;
  int WriteError(std::string_view bytes) override;

 private:
  MemoryTerminal& terminal_;
  MemoryProcess& process_;
};

// Paths are absolute, or relative to workingDirectory, as on a real host.
class MemoryFiles final : public FileSystem, public DirectorySearch {
 public:
  MemoryFiles();

  std::string workingDirectory = "/work";
  uint64_t freeBytes = 123456789;
  // Bytes that may still be written before writes fail with ENOSPC; no
  // limit when negative.
  int64_t diskSpace = -1;

  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::string_view data);
  // A FIFO or device node at path.
  void AddSpecialFile(const std::string& path);
  // A symbolic link at path to target (absolute, or relative to the link's
  // directory). Only the last part of a path is followed: a link is no
  // directory on the way to another name.
  void AddSymbolicLink(const std::string& path, const std::string& target);
  bool Exists(const std::string& path) const;
  // What a file holds, a symbolic link followed.
  std::string FileData(const std::string& path) const;
  // Whether nothing was written to the file since its last SyncFile, or
  // nothing was renamed, created or removed in the directory since its last
  // SyncDirectory.
  bool Synced(const std::string& path) const;
  // Opens of this path that ask for writing (a read-only file), or for any
  // access at all, fail with error (an errno value). On a directory, writing
  // means making, renaming or removing a name in it.
  void MakeReadOnly(const std::string& path, int error = EACCES) { Deny(path, 0b011, error); }
  void MakeWriteOnly(const std::string& path, int error = EACCES) { Deny(path, 0b101, error); }
  void DenyAllAccess(const std::string& path, int error = EACCES) { Deny(path, 0b111, error); }
  // Host errors that the next matching call reports once. A failed call
  // changes nothing.
  int nextReadError = 0;
  int nextWriteError = 0;
  int nextCloseError = 0;
  int nextCreateError = 0;  // CreateFile and CreateTemporaryFile
  int nextSyncError = 0;
  int nextRenameError = 0;
  int nextRemoveError = 0;
  int nextDirectorySyncError = 0;
  int directoryError = 0;  // every ReadDirectory fails with this
  // A damaged place in every file: a read or write that reaches the byte at
  // this offset moves the bytes before it and then fails with the error, as
  // a host reports a bad sector. No damage when negative.
  int64_t readFaultOffset = -1;
  int readFaultError = EIO;
  int64_t writeFaultOffset = -1;
  int writeFaultError = EIO;
  // Looking up path (StatPath, LinkStatus) or opening it, or a path below
  // it, fails with error.
  void FailPath(const std::string& path, int error) { pathErrors_[path] = error; }
  int OpenHandles() const { return static_cast<int>(handles_.size()); }

  int OpenFile(const std::string& path, FileAccess access, int* handle) override;
  int CreateFile(const std::string& path) override;
  int CreateTemporaryFile(const std::string& prefix, std::string* path, int* handle) override;
  int ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) override;
  int WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                size_t* done) override;
  int SyncFile(int handle) override;
  int CloseFile(int handle) override;
  int RenamePath(const std::string& from, const std::string& to) override;
  int RemoveFile(const std::string& path) override;
  int SyncDirectory(const std::string& path) override;
  int StatPath(const std::string& path, PathStatus* status) override;
  int LinkStatus(const std::string& path, PathStatus* status) override;
  int WorkingDirectory(std::string* path) override;
  int FreeSpace(const std::string& path, uint64_t* bytes) override;

  int ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) override;

 private:
  struct Node {
    bool isDirectory = false;
    bool isOther = false;  // a FIFO or device
    bool isLink = false;   // a symbolic link to data
    std::string data;
    int deniedMask = 0;  // bit 1 << FileAccess value: that access is refused
    int denyError = EACCES;
    bool synced = true;  // see Synced
  };
  struct Handle {
    std::string path;
    FileAccess access;
  };
  void Deny(const std::string& path, int mask, int error);
  // path made absolute from the working directory, without "." and ".."
  // parts or doubled separators; the empty path stays empty.
  std::string Resolve(const std::string& path) const;
  int PathError(const std::string& path) const;
  static std::string Normal(const std::string& path);
  static std::string Parent(const std::string& path);
  Node* Find(const std::string& path);
  const Node* Find(const std::string& path) const;
  // The path that path leads to when a symbolic link at its end is
  // followed; ELOOP after too many links.
  int Follow(const std::string& path, std::string* target) const;
  // 0 when a name may be made, renamed or removed in path's directory.
  int ChangeInDirectory(const std::string& path);
  PathStatus StatusOf(const Node& node) const;

  std::map<std::string, Node> nodes_;
  std::map<int, Handle> handles_;
  std::map<std::string, int> pathErrors_;
  int nextHandle_ = 3;
  int nextTemporary_ = 1;
};

// One of each, for one test run; the handles of host() refer to these.
class MemoryHost {
 public:
  MemoryHost() = default;
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  Host host() { return {terminal, streams, files, files, process}; }

  MemoryProcess process;
  MemoryTerminal terminal{process};
  MemoryStreams streams{terminal, process};
  MemoryFiles files;
};
