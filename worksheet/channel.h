// The file channel: files opened by name under a file number (1..255), read
// and written at a current position that callers see 1-based. Every failure
// ends the program with a numbered run-time error; reaching the end of a
// file is no failure: the rest of the target is filled with zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/frame/program_frame.h"
#include "runtime/frame/where.h"
#include "runtime/host/host.h"
#include "worksheet/file_name.h"
#include "worksheet/record.h"

// How a name reaches the host: by the DOS rules of FileNames (completed,
// upper-cased, found case-insensitively), or as a host path taken as given.
enum class NameRules { Dos, HostPath };

// The open channels of a program, in one list.
class ChannelList final : public OpenFiles {
 public:
  explicit ChannelList(FileNames& names) : names_(names), files_(names.files()) {}
  ~ChannelList() override;
  ChannelList(const ChannelList&) = delete;
  ChannelList& operator=(const ChannelList&) = delete;

  // The first file number that no open channel uses (256 when 1..255 are all
  // taken, which OpenBinary refuses).
  int NextFreeFileNumber() const;

  // Opens name under fileNumber for reading and writing; a missing file is
  // created empty first. Access denied falls back to write-only, then to
  // read-only access. Nothing is truncated.
  void OpenBinary(std::string_view name, int fileNumber, const Where& where = Where::current());

  // Opens an existing file under fileNumber for reading only. A missing file
  // is run-time error 53 and nothing is created.
  void OpenBinaryForReading(std::string_view name, int fileNumber,
                            const Where& where = Where::current());
  // The same for a name under the rules given. A host path is opened as it
  // is: an empty one is error 52, a missing file 53, a missing directory on
  // the way 76, and what is no regular file 75, as for a DOS name.
  void OpenBinaryForReading(std::string_view name, NameRules rules, int fileNumber,
                            const Where& where = Where::current());

  // Opens a new, empty file under fileNumber that is to take the place of
  // name once CommitFile puts it there: a temporary file in name's
  // directory, read and written like any channel. name is the host name
  // exactly as completed, found by no case-insensitive match, so a file
  // whose name differs only in case is never touched. Until the commit,
  // whatever name holds stays as it is, and so it does when the program
  // ends before: closing the channel removes the temporary file. A symbolic
  // link at name will be replaced, never followed; a directory, a FIFO,
  // device or socket, or a file that the user may not write is run-time
  // error 75, and so is a directory where the user may not make a file.
  void OpenBinaryForReplacing(std::string_view name, int fileNumber,
                              const Where& where = Where::current());

  // Puts the file of a channel opened for replacing in the place of its
  // name: waits until its bytes are on the device, closes the channel and
  // renames the file over the name in one step, then makes the rename
  // durable. A failure up to the rename removes the file and leaves the
  // name's earlier file as it was: a failed sync or close raises the error
  // of a failed write (61 for a full disk, 57 for a device error), a failed
  // rename the error of a failed create (75 when refused). A failure to
  // sync the directory after the rename is a device error (57); the new file
  // is in place then. On any other channel it only closes it.
  void CommitFile(int fileNumber, const Where& where = Where::current());

  // Reads up to count bytes at the position into target and advances the
  // position by the bytes read; the rest of target is filled with zeros.
  // Returns the number of bytes that were read from the file.
  size_t ReadBytes(int fileNumber, void* target, size_t count,
                   const Where& where = Where::current()) {
    // The common case, inline and free of calls: an open channel, and every
    // byte wanted in its window. A window exists only on a channel that
    // could read, and ends at the last position, so neither the access nor
    // the range needs a test here.
    for (Channel& channel : channels_) {
      if (channel.number != fileNumber) continue;
      const int64_t inWindow = channel.position - channel.windowStart;
      if (count == 0 || inWindow < 0 ||
          static_cast<uint64_t>(inWindow) + count > channel.windowLength) {
        break;
      }
      std::memcpy(target, channel.window.get() + inWindow, count);
      channel.position += static_cast<int64_t>(count);
      return count;
    }
    return ReadOutsideWindow(fileNumber, target, count, where);
  }

  // The bytes that reads from the position on would give, as far as the
  // read-ahead window holds them, without a copy: for a walk that decodes
  // a record in place when all of it is there, and reads it otherwise.
  // Empty when the window does not hold the position (or the channel is not
  // open). Valid until the next operation on the channel list.
  std::span<const unsigned char> BytesAhead(int fileNumber) const {
    for (const Channel& channel : channels_) {
      if (channel.number != fileNumber) continue;
      const int64_t inWindow = channel.position - channel.windowStart;
      if (inWindow < 0 || static_cast<uint64_t>(inWindow) >= channel.windowLength) break;
      return {reinterpret_cast<const unsigned char*>(channel.window.get()) + inWindow,
              channel.windowLength - static_cast<size_t>(inWindow)};
    }
    return {};
  }
  // Moves the position past count bytes of BytesAhead, as reading them
  // would.
  void SkipAhead(int fileNumber, size_t count) {
    for (Channel& channel : channels_) {
      if (channel.number != fileNumber) continue;
      channel.position += static_cast<int64_t>(count);
      return;
    }
  }

  // Writes count bytes at the position and advances it. A write that comes
  // up short closes the channel and raises error 61.
  void WriteBytes(int fileNumber, const void* source, size_t count,
                  const Where& where = Where::current());

  // Typed targets and sources: integers and reals in little-endian byte
  // order, one-byte buffers, and strings of their current length.
  size_t ReadBytes(int fileNumber, int16_t& value, const Where& where = Where::current()) {
    unsigned char bytes[2];
    const size_t done = ReadBytes(fileNumber, bytes, sizeof bytes, where);
    value = Int16At(bytes);
    return done;
  }
  size_t ReadBytes(int fileNumber, double& value, const Where& where = Where::current()) {
    unsigned char bytes[8];
    const size_t done = ReadBytes(fileNumber, bytes, sizeof bytes, where);
    value = RealAt(bytes);
    return done;
  }
  size_t ReadBytes(int fileNumber, uint8_t& value, const Where& where = Where::current()) {
    return ReadBytes(fileNumber, &value, 1, where);
  }
  size_t ReadBytes(int fileNumber, std::string& text, const Where& where = Where::current()) {
    return ReadBytes(fileNumber, text.data(), text.size(), where);
  }
  void WriteBytes(int fileNumber, int16_t value, const Where& where = Where::current());
  void WriteBytes(int fileNumber, double value, const Where& where = Where::current());
  void WriteBytes(int fileNumber, uint8_t value, const Where& where = Where::current());
  void WriteBytes(int fileNumber, std::string_view text, const Where& where = Where::current());

  // The position of the next byte, 1-based.
  int32_t FilePosition(int fileNumber, const Where& where = Where::current());

  // Moves the position; below 1 is run-time error 63. Past the end of the
  // file is allowed.
  void SeekTo(int fileNumber, int32_t position, const Where& where = Where::current());

  // Closes every open channel; their numbers become free. A file opened for
  // replacing and not committed is removed.
  void CloseAll(const Where& where = Where::current()) override;

 private:
  struct Channel {
    int number = 0;
    int handle = -1;
    FileAccess access = FileAccess::ReadWrite;
    int64_t position = 0;  // 0-based offset of the next byte
    // Opened for replacing: the temporary file, the name that it is to
    // replace, and their directory. Empty otherwise.
    std::string temporary;
    std::string target;
    std::string directory;
    // Reads are served from a window of the file read ahead in one piece.
    std::unique_ptr<char[]> window;
    int64_t windowStart = 0;
    size_t windowLength = 0;
  };

  const Channel* Find(int fileNumber) const;
  Channel* Find(int fileNumber);
  Channel& Require(int fileNumber, const Where& where);
  CompletedName CheckOpen(std::string_view name, int fileNumber, const Where& where);
  void Open(std::string_view name, int fileNumber, bool forReading, const Where& where);
  void OpenHostPath(std::string_view path, int fileNumber, const Where& where);
  void CheckFreeNumber(int fileNumber, const Where& where);
  Channel& Add(int fileNumber, int handle, FileAccess access);
  void Close(Channel& channel, const Where& where);
  // Closes the handle of a temporary file that will never be committed and
  // removes the file; what fails here cannot matter.
  void Discard(int handle, const std::string& temporary);
  // Closes the handle of a channel that is done with, or discards its
  // temporary file when it had one. Returns the host's error of a close
  // that keeps the file, 0 otherwise.
  int CloseOrDiscard(int handle, const std::string& temporary);
  void DropWindows();
  size_t ReadThroughWindow(Channel& channel, char* target, size_t count, const Where& where);
  // ReadBytes for everything but a read served whole from the window.
  [[gnu::noinline]] size_t ReadOutsideWindow(int fileNumber, void* target, size_t count,
                                             const Where& where);

  FileNames& names_;
  FileSystem& files_;
  std::vector<Channel> channels_;
};

// The file names and the file channels of one program on its host, handed
// to its frame so that the end of the program closes the channels.
struct ProgramFiles {
  ProgramFiles(const Host& host, ProgramFrame& frame)
      : names(host.files, host.directories, host.process.LocaleIsUtf8()), channels(names) {
    frame.CloseFilesWith(channels);
  }
  ProgramFiles(const ProgramFiles&) = delete;
  ProgramFiles& operator=(const ProgramFiles&) = delete;

  FileNames names;
  ChannelList channels;
};
