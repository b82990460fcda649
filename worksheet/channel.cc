#include "worksheet/channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/frame/host_error.h"
#include "worksheet/record.h"

namespace {

// Reads are served from a window of the file read ahead in one piece. Only
// reads use it: writes go straight to the file and drop every window, so no
// channel ever holds bytes that still have to be written.
constexpr size_t kWindowSize = 64 * 1024;

constexpr int64_t kLastPosition = INT32_MAX;  // highest 1-based position

void CheckRange(int64_t position, size_t count, const Where& where) {
  if (position + static_cast<int64_t>(count) + 1 > kLastPosition + 1) {
    RaiseRuntimeError(RunTimeError::BadRecordNumber, where);
  }
}

}  // namespace

ChannelList::~ChannelList() {
  for (const Channel& c : channels_) CloseOrDiscard(c.handle, c.temporary);
}

const ChannelList::Channel* ChannelList::Find(int fileNumber) const {
  for (const Channel& c : channels_) {
    if (c.number == fileNumber) return &c;
  }
  return nullptr;
}

ChannelList::Channel* ChannelList::Find(int fileNumber) {
  return const_cast<Channel*>(std::as_const(*this).Find(fileNumber));
}

ChannelList::Channel& ChannelList::Require(int fileNumber, const Where& where) {
  Channel* c = Find(fileNumber);
  if (!c) RaiseRuntimeError(RunTimeError::BadFileNameOrNumber, where);
  return *c;
}

void ChannelList::DropWindows() {
  for (Channel& c : channels_) c.windowLength = 0;
}

void ChannelList::Discard(int handle, const std::string& temporary) {
  files_.CloseFile(handle);
  files_.RemoveFile(temporary);
}

int ChannelList::CloseOrDiscard(int handle, const std::string& temporary) {
  if (temporary.empty()) return files_.CloseFile(handle);
  // Never committed: its bytes were not meant to be seen, and the name it
  // was to replace keeps its earlier file.
  Discard(handle, temporary);
  return 0;
}

void ChannelList::Close(Channel& channel, const Where& where) {
  // The channel leaves the list before the host closes it, so that a failed
  // close, which ends the program, never meets it again.
  int handle = channel.handle;
  std::string temporary = std::move(channel.temporary);
  std::erase_if(channels_, [&](const Channel& c) { return &c == &channel; });
  if (int e = CloseOrDiscard(handle, temporary); e != 0) {
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Transfer), where);
  }
}

// The checks that every open makes, in their order: the name, the file
// number, a device name.
CompletedName ChannelList::CheckOpen(std::string_view name, int fileNumber, const Where& where) {
  CompletedName completed = names_.CompleteFileName(name, false, where);
  CheckFreeNumber(fileNumber, where);
  if (completed.device) RaiseRuntimeError(RunTimeError::DeviceUnavailable, where);
  return completed;
}

void ChannelList::CheckFreeNumber(int fileNumber, const Where& where) {
  if (fileNumber < 1 || fileNumber > 255) {
    RaiseRuntimeError(RunTimeError::BadFileNameOrNumber, where);
  }
  if (Find(fileNumber)) RaiseRuntimeError(RunTimeError::FileAlreadyOpen, where);
}

ChannelList::Channel& ChannelList::Add(int fileNumber, int handle, FileAccess access) {
  Channel& channel = channels_.emplace_back();
  channel.number = fileNumber;
  channel.handle = handle;
  channel.access = access;
  return channel;
}

void ChannelList::Open(std::string_view name, int fileNumber, bool forReading,
                       const Where& where) {
  CompletedName completed = CheckOpen(name, fileNumber, where);
  HostPath found = names_.FindOnHost(completed);
  if (found.error != 0) RaiseRuntimeError(RunTimeErrorOf(found.error, HostAction::Open), where);
  int handle = -1;
  FileAccess access = forReading ? FileAccess::ReadOnly : FileAccess::ReadWrite;
  if (!found.exists) {
    if (forReading) RaiseRuntimeError(RunTimeError::FileNotFound, where);
    int e = files_.CreateFile(found.path);
    if (e != 0 && e != EEXIST) RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Create), where);
  }
  int e = files_.OpenFile(found.path, access, &handle);
  if (!forReading) {
    if (e == EACCES || e == EPERM) {
      access = FileAccess::WriteOnly;
      e = files_.OpenFile(found.path, access, &handle);
    }
    if (e == EACCES || e == EPERM) {
      access = FileAccess::ReadOnly;
      e = files_.OpenFile(found.path, access, &handle);
    }
  }
  if (e == ENOENT && forReading) RaiseRuntimeError(RunTimeError::FileNotFound, where);
  if (e != 0) RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Open), where);
  Add(fileNumber, handle, access);
}

// A host path is opened as it is, for reading only. The host says only that
// something on the way is missing; the directory that would hold the file
// tells a missing file (53) from a missing directory (76).
void ChannelList::OpenHostPath(std::string_view path, int fileNumber, const Where& where) {
  if (path.empty()) RaiseRuntimeError(RunTimeError::BadFileNameOrNumber, where);
  CheckFreeNumber(fileNumber, where);
  std::string hostPath(path);
  int handle = -1;
  int e = files_.OpenFile(hostPath, FileAccess::ReadOnly, &handle);
  if (e == ENOENT) {
    size_t end = hostPath.find_last_not_of('/');
    size_t slash = end == std::string::npos ? 0 : hostPath.rfind('/', end);
    std::string directory = slash == std::string::npos ? "."
                            : slash == 0              ? "/"
                                                      : hostPath.substr(0, slash);
    PathStatus status;
    if (files_.StatPath(directory, &status) == 0 && status.kind == PathKind::Directory) {
      RaiseRuntimeError(RunTimeError::FileNotFound, where);
    }
  }
  if (e != 0) RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Open), where);
  Add(fileNumber, handle, FileAccess::ReadOnly);
}

// Reads into target from the channel's window, refilling it from the file
// when the position lies outside it.
size_t ChannelList::ReadThroughWindow(Channel& channel, char* target, size_t count,
                                      const Where& where) {
  size_t total = 0;
  while (total < count) {
    int64_t offset = channel.position + static_cast<int64_t>(total);
    if (offset < channel.windowStart ||
        offset >= channel.windowStart + static_cast<int64_t>(channel.windowLength)) {
      size_t rest = count - total;
      if (rest >= kWindowSize) {
        // A large read goes straight to the target.
        size_t done = 0;
        if (int e = files_.ReadFile(channel.handle, static_cast<uint64_t>(offset), target + total,
                                    rest, &done);
            e != 0) {
          RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Transfer), where);
        }
        return total + done;
      }
      if (!channel.window) channel.window = std::make_unique<char[]>(kWindowSize);
      // The window stops at the last position, so that every read served
      // whole from it lies in the range that CheckRange allows.
      const auto size = static_cast<size_t>(
          std::min<int64_t>(static_cast<int64_t>(kWindowSize), kLastPosition - offset));
      size_t done = 0;
      channel.windowLength = 0;
      // A host error after some bytes concerns the bytes beyond them: the
      // window keeps what was read, and only a read that needs more meets the
      // error, when the refill there fails at once.
      if (int e = files_.ReadFile(channel.handle, static_cast<uint64_t>(offset),
                                  channel.window.get(), size, &done);
          e != 0 && done == 0) {
        RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Transfer), where);
      }
      channel.windowStart = offset;
      channel.windowLength = done;
      if (done == 0) break;
    }
    size_t inWindow = static_cast<size_t>(offset - channel.windowStart);
    size_t n = std::min(count - total, channel.windowLength - inWindow);
    std::memcpy(target + total, channel.window.get() + inWindow, n);
    total += n;
  }
  return total;
}

// ReadBytes for everything but a read served whole from the window: the
// checks, the refill, and the zeros after the end of the file.
size_t ChannelList::ReadOutsideWindow(int fileNumber, void* target, size_t count,
                                      const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (count == 0) return 0;
  CheckRange(channel.position, count, where);
  if (channel.access == FileAccess::WriteOnly) {
    RaiseRuntimeError(RunTimeError::PathFileAccessError, where);
  }
  auto* bytes = static_cast<char*>(target);
  size_t done = ReadThroughWindow(channel, bytes, count, where);
  if (done < count) std::memset(bytes + done, 0, count - done);
  channel.position += static_cast<int64_t>(done);
  return done;
}

int ChannelList::NextFreeFileNumber() const {
  int number = 1;
  while (Find(number)) ++number;
  return number;
}

void ChannelList::OpenBinary(std::string_view name, int fileNumber, const Where& where) {
  Open(name, fileNumber, false, where);
}

void ChannelList::OpenBinaryForReading(std::string_view name, int fileNumber,
                                       const Where& where) {
  Open(name, fileNumber, true, where);
}

void ChannelList::OpenBinaryForReading(std::string_view name, NameRules rules, int fileNumber,
                                       const Where& where) {
  if (rules == NameRules::HostPath) {
    OpenHostPath(name, fileNumber, where);
  } else {
    Open(name, fileNumber, true, where);
  }
}

void ChannelList::WriteBytes(int fileNumber, const void* source, size_t count, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (count == 0) return;
  CheckRange(channel.position, count, where);
  DropWindows();
  size_t done = 0;
  int e = files_.WriteFile(channel.handle, static_cast<uint64_t>(channel.position), source, count,
                           &done);
  channel.position += static_cast<int64_t>(done);
  if (done < count) {
    // A write that came up short: the disk is full, or the host refused it.
    RunTimeError error = e == 0 ? RunTimeError::DiskFull : RunTimeErrorOf(e, HostAction::Transfer);
    if (error == RunTimeError::DiskFull) Close(channel, where);
    RaiseRuntimeError(error, where);
  }
}

void ChannelList::WriteBytes(int fileNumber, int16_t value, const Where& where) {
  auto bits = static_cast<uint16_t>(value);
  unsigned char b[2] = {static_cast<unsigned char>(bits & 0xFF),
                        static_cast<unsigned char>(bits >> 8)};
  WriteBytes(fileNumber, b, 2, where);
}

void ChannelList::WriteBytes(int fileNumber, double value, const Where& where) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char b[8];
  for (unsigned char& byte : b) {
    byte = static_cast<unsigned char>(bits & 0xFF);
    bits >>= 8;
  }
  WriteBytes(fileNumber, b, 8, where);
}

void ChannelList::WriteBytes(int fileNumber, uint8_t value, const Where& where) {
  WriteBytes(fileNumber, &value, 1, where);
}

void ChannelList::WriteBytes(int fileNumber, std::string_view text, const Where& where) {
  WriteBytes(fileNumber, text.data(), text.size(), where);
}

int32_t ChannelList::FilePosition(int fileNumber, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (channel.position + 1 > kLastPosition) RaiseRuntimeError(RunTimeError::BadRecordNumber, where);
  return static_cast<int32_t>(channel.position + 1);
}

void ChannelList::SeekTo(int fileNumber, int32_t position, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (position < 1) RaiseRuntimeError(RunTimeError::BadRecordNumber, where);
  channel.position = position - 1;
}

void ChannelList::OpenBinaryForReplacing(std::string_view name, int fileNumber,
                                         const Where& where) {
  CompletedName completed = CheckOpen(name, fileNumber, where);
  // The directory parts are found as for any name; the file part is taken
  // exactly as completed.
  CompletedName directoryName = completed;
  std::string fileName;
  if (!completed.endsInDirectory && !completed.parts.empty()) {
    const CompletedName::Part& last = completed.parts.back();
    fileName = names_.HostText(last);
    directoryName.parts.pop_back();
  }
  directoryName.endsInDirectory = true;
  HostPath found = names_.FindOnHost(directoryName, false);
  if (found.error != 0) RaiseRuntimeError(RunTimeErrorOf(found.error, HostAction::Open), where);
  const std::string& directory = found.directory;
  std::string target = JoinHost(directory, fileName);

  PathStatus status;
  if (int e = files_.LinkStatus(target, &status); e != 0) {
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Open), where);
  }
  // A symbolic link is replaced like a missing name; what it points to is
  // never looked at. A regular file that the user may not write stays, as
  // does anything that is no regular file.
  bool replaceable = status.kind == PathKind::Missing || status.kind == PathKind::SymbolicLink ||
                     (status.kind == PathKind::Regular && status.writable);
  if (fileName.empty() || !replaceable) {
    RaiseRuntimeError(RunTimeError::PathFileAccessError, where);
  }

  // A hidden name beside the target that nothing else uses.
  std::string prefix = JoinHost(directory, "." + fileName + ".");
  std::string temporary;
  int handle = -1;
  if (int e = files_.CreateTemporaryFile(prefix, &temporary, &handle); e != 0) {
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Create), where);
  }
  Channel& channel = Add(fileNumber, handle, FileAccess::ReadWrite);
  channel.temporary = std::move(temporary);
  channel.target = std::move(target);
  channel.directory = directory;
}

void ChannelList::CommitFile(int fileNumber, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (channel.temporary.empty()) {
    Close(channel, where);
    return;
  }
  // The channel leaves the list first: whatever fails below, nothing meets
  // it again.
  const int handle = channel.handle;
  const std::string temporary = std::move(channel.temporary);
  const std::string target = std::move(channel.target);
  const std::string directory = std::move(channel.directory);
  std::erase_if(channels_, [&](const Channel& c) { return &c == &channel; });

  // Up to the rename, a failure leaves the target as it was.
  if (int e = files_.SyncFile(handle); e != 0) {
    Discard(handle, temporary);
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Transfer), where);
  }
  if (int e = files_.CloseFile(handle); e != 0) {
    files_.RemoveFile(temporary);
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Transfer), where);
  }
  // The rename makes a name in the directory, as a create does.
  if (int e = files_.RenamePath(temporary, target); e != 0) {
    files_.RemoveFile(temporary);
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Create), where);
  }
  if (int e = files_.SyncDirectory(directory); e != 0) {
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Transfer), where);
  }
}

void ChannelList::CloseAll(const Where& where) {
  while (!channels_.empty()) Close(channels_.front(), where);
}
