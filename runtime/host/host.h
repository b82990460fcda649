// The host seam: everything the host system provides to the programs, in
// five small interfaces, one per concern. The programs' own code reaches the
// terminal, the standard handles, the file system, directory search, the
// clock and signals only through these, handed to each unit that needs one.
// posix_host.h is the real host; memory_host.h an in-memory host for tests.
// Host error numbers are errno values; 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Results of the byte reads below that are not a byte.
inline constexpr int kTimedOut = -1;     // nothing arrived within the timeout
inline constexpr int kEndOfInput = -2;   // the handle will give no more bytes
inline constexpr int kInterrupted = -3;  // a user break or a terminal event is pending

// A wait of this many milliseconds lasts until something arrives.
inline constexpr int kWaitForever = -1;

struct TerminalSize {
  int columns = 0;  // 0 when unknown
  int rows = 0;
};

// What happened to the terminal while the program was not looking.
struct TerminalEvents {
  bool resized = false;    // the window has a new size (SIGWINCH)
  bool continued = false;  // the program was stopped and continued (SIGCONT)
  bool Any() const { return resized || continued; }
};

// The controlling terminal.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Whether the process has a controlling terminal at all.
  virtual bool Exists() = 0;
  // The terminal's size at the time of the call; zeros when unknown.
  virtual TerminalSize Size() = 0;
  // Whether the terminal moves its cursor on ECMA-48 control sequences; a
  // terminal that does not (TERM unset, empty or "dumb") gets no control
  // sequence at all, only text, CR, LF, backspace and the bell.
  virtual bool AddressesCursor() = 0;
  // Raw mode: no echo, no canonical input, no signal keys, no CR/NL
  // translation. EnterRawMode saves the mode it replaces; RestoreMode puts
  // it back and may be called any number of times. A job-control stop
  // (SIGTSTP) gives the terminal its saved mode and the visible cursor back
  // before the process stops; when it is continued, raw mode is taken again
  // if it was in force.
  virtual void EnterRawMode() = 0;
  virtual void RestoreMode() = 0;
  // Bytes for the terminal, written at once and whole (retried on EINTR and
  // short writes). Failures are ignored.
  virtual void Write(std::string_view bytes) = 0;
  // One byte typed at the terminal. Waits up to timeoutMs (0: only what is
  // there already; kWaitForever: until a byte arrives). Returns the byte,
  // kTimedOut, kEndOfInput, or kInterrupted when a user break is pending
  // (the break stays pending; see Process::TakeBreak). A wait without a
  // timeout also ends with kInterrupted when no byte is there and a
  // terminal event is pending (it stays pending; see TakeEvents); a wait
  // with a timeout runs on.
  virtual int ReadByte(int timeoutMs) = 0;
  // The terminal events since the last call; clears them.
  virtual TerminalEvents TakeEvents() = 0;
};

// Standard input, standard output and standard error.
class StandardStreams {
 public:
  virtual ~StandardStreams() = default;
  // Whether standard input / output is the controlling terminal itself.
  virtual bool InputIsTerminal() = 0;
  virtual bool OutputIsTerminal() = 0;
  // One byte of standard input, with the waiting rules and results of
  // Terminal::ReadByte (terminal events included).
  virtual int ReadInputByte(int timeoutMs) = 0;
  // Bytes for standard output, written whole; returns 0 or the host error
  // that stopped the write (EPIPE when the reader has gone).
  virtual int WriteOutput(std::string_view bytes) = 0;
  // Bytes for standard error, written whole: where a report goes when
  // standard output has failed. Returns 0 or the host error.
  virtual int WriteError(std::string_view bytes) = 0;
};

enum class FileAccess { ReadWrite, WriteOnly, ReadOnly };

enum class PathKind { Missing, Regular, Directory, SymbolicLink, Other };

struct PathStatus {
  PathKind kind = PathKind::Missing;
  uint64_t size = 0;
  // Whether this user may write the file: the permissions grant it and it
  // has a write permission bit at all, so that a file without one counts as
  // read-only for the superuser too. A read-only file system is no matter of
  // the file's and does not count here.
  bool writable = false;
};

// Error number that OpenFile gives for an existing path that is neither a
// regular file nor a directory.
inline constexpr int kNotRegularFile = 1000;

// The file system; paths are host byte strings.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing regular file without blocking. A directory fails with
  // EISDIR; a FIFO, device or socket with kNotRegularFile.
  virtual int OpenFile(const std::string& path, FileAccess access, int* handle) = 0;
  // Creates an empty regular file with ordinary permissions; fails with
  // EEXIST when the name exists.
  virtual int CreateFile(const std::string& path) = 0;
  // Creates a new, empty regular file named prefix followed by characters
  // that make the name unique, with the permissions 0666 less the umask, and
  // opens it for reading and writing; *path receives the name. The file is
  // meant to be renamed over its target or removed: until one of them, a
  // signal that ends the process removes it.
  virtual int CreateTemporaryFile(const std::string& prefix, std::string* path, int* handle) = 0;
  // Reads or writes at an absolute byte offset; *done receives the count
  // moved, which may be short (end of file, disk full), also when an error
  // stopped the transfer after some bytes.
  virtual int ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) = 0;
  virtual int WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                        size_t* done) = 0;
  // Makes what was written to the file durable (waits until it is on the
  // device); a failure means bytes may be lost, like a failed write.
  virtual int SyncFile(int handle) = 0;
  virtual int CloseFile(int handle) = 0;
  // Gives the file at from the name to in one step, replacing whatever to
  // names (a symbolic link there is replaced, not followed); to in the same
  // directory.
  virtual int RenamePath(const std::string& from, const std::string& to) = 0;
  // Removes the name path (a symbolic link, not its target).
  virtual int RemoveFile(const std::string& path) = 0;
  // Makes the names in a directory durable, after a rename; a file system
  // that cannot sync a directory, or a directory that its user may not
  // read, has nothing to wait for and is no error.
  virtual int SyncDirectory(const std::string& path) = 0;
  // What path names, following symbolic links; a missing path is no error.
  virtual int StatPath(const std::string& path, PathStatus* status) = 0;
  // The same for path itself: a symbolic link is not followed and gives
  // PathKind::SymbolicLink.
  virtual int LinkStatus(const std::string& path, PathStatus* status) = 0;
  virtual int WorkingDirectory(std::string* path) = 0;
  // Bytes available to an unprivileged user on the file system of path.
  virtual int FreeSpace(const std::string& path, uint64_t* bytes) = 0;
};

struct DirectoryEntry {
  std::string name;  // host bytes, as stored
  bool isDirectory = false;
};

// Directory search.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // Every entry of a directory except "." and "..", in the order the host
  // keeps them: no particular order.
  virtual int ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) = 0;
};

// The process: its locale, the clock and signals.
class Process {
 public:
  virtual ~Process() = default;
  // Whether the locale's character set is UTF-8.
  virtual bool LocaleIsUtf8() = 0;
  virtual void Sleep(int milliseconds) = 0;
  // SIGINT becomes a pending user break; SIGTERM, SIGHUP, SIGQUIT and the
  // other signals that would end the process (SIGALRM, SIGUSR1/2, ...)
  // restore the terminal and end the process with 128 + the signal number;
  // SIGPIPE and SIGXFSZ are ignored, so that writes fail with an error
  // instead. SIGTSTP restores the terminal and stops the process; SIGCONT
  // and SIGWINCH become terminal events (Terminal::TakeEvents). Of SIGINT,
  // SIGTSTP and the signals that end the process, one that the caller
  // ignored (nohup, a background job) stays ignored.
  virtual void InstallSignalHandlers() = 0;
  // Whether a user break is pending; clears it.
  virtual bool TakeBreak() = 0;
};

// The host of one run: one of each.
struct Host {
  Terminal& terminal;
  StandardStreams& streams;
  FileSystem& files;
  DirectorySearch& directories;
  Process& process;
};
