#include "worksheet/channel.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/errors.h"
#include "runtime/platform.h"
#include "worksheet/file_name.h"

namespace {

// Reads are served from a window of the file read ahead in one piece. Only
// reads use it: writes go straight to the file and drop every window, so no
// channel ever holds bytes that still have to be written.
constexpr size_t kWindowSize = 64 * 1024;

struct Channel {
  int number = 0;
  int handle = -1;
  FileAccess access = FileAccess::ReadWrite;
  int64_t position = 0;  // 0-based offset of the next byte
  std::unique_ptr<char[]> window;
  int64_t windowStart = 0;
  size_t windowLength = 0;
};

std::vector<Channel> channels;

constexpr int64_t kLastPosition = INT32_MAX;  // highest 1-based position

Channel* Find(int fileNumber) {
  for (Channel& c : channels) {
    if (c.number == fileNumber) return &c;
  }
  return nullptr;
}

Channel& Require(int fileNumber, const Where& where) {
  Channel* c = Find(fileNumber);
  if (!c) RaiseRuntimeError(52, where);
  return *c;
}

enum class Operation { Open, Create, Transfer };

// The run-time error for a host error.
int ErrorFor(int error, Operation operation) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return operation == Operation::Transfer ? 75 : 76;
    case ENAMETOOLONG: return 64;
    case ETXTBSY:
    case EAGAIN:
    case EROFS: return 70;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return operation == Operation::Transfer ? 61 : 67;
    case EIO: return 57;
    case ENXIO:
    case ENODEV: return 68;
    default: return 75;
  }
}

void DropWindows() {
  for (Channel& c : channels) c.windowLength = 0;
}

void Close(Channel& channel, const Where& where) {
  // The channel leaves the list before the host closes it, so that a failed
  // close, which ends the program, never meets it again.
  int handle = channel.handle;
  std::erase_if(channels, [&](const Channel& c) { return &c == &channel; });
  if (int e = Host().CloseFile(handle); e != 0) RaiseRuntimeError(ErrorFor(e, Operation::Transfer), where);
}

void Open(std::string_view name, int fileNumber, bool forReading, const Where& where) {
  CompletedName completed = CompleteFileName(name, false, where);
  if (fileNumber < 1 || fileNumber > 255) RaiseRuntimeError(52, where);
  if (Find(fileNumber)) RaiseRuntimeError(55, where);
  if (completed.device) RaiseRuntimeError(68, where);
  HostPath found = FindOnHost(completed);
  if (found.error != 0) RaiseRuntimeError(ErrorFor(found.error, Operation::Open), where);
  int handle = -1;
  FileAccess access = forReading ? FileAccess::ReadOnly : FileAccess::ReadWrite;
  if (!found.exists) {
    if (forReading) RaiseRuntimeError(53, where);
    int e = Host().CreateFile(found.path);
    if (e != 0 && e != EEXIST) RaiseRuntimeError(ErrorFor(e, Operation::Create), where);
  }
  int e = Host().OpenFile(found.path, access, &handle);
  if (!forReading) {
    if (e == EACCES || e == EPERM) {
      access = FileAccess::WriteOnly;
      e = Host().OpenFile(found.path, access, &handle);
    }
    if (e == EACCES || e == EPERM) {
      access = FileAccess::ReadOnly;
      e = Host().OpenFile(found.path, access, &handle);
    }
  }
  if (e == ENOENT && forReading) RaiseRuntimeError(53, where);
  if (e != 0) RaiseRuntimeError(ErrorFor(e, Operation::Open), where);
  Channel channel;
  channel.number = fileNumber;
  channel.handle = handle;
  channel.access = access;
  channels.push_back(std::move(channel));
  SetCloseFilesHook([] { CloseAll(); });
}

void CheckRange(const Channel& channel, size_t count, const Where& where) {
  if (channel.position + static_cast<int64_t>(count) + 1 > kLastPosition + 1) {
    RaiseRuntimeError(63, where);
  }
}

// Reads into target from the channel's window, refilling it from the file
// when the position lies outside it.
size_t ReadThroughWindow(Channel& channel, char* target, size_t count, const Where& where) {
  size_t total = 0;
  while (total < count) {
    int64_t offset = channel.position + static_cast<int64_t>(total);
    if (offset < channel.windowStart ||
        offset >= channel.windowStart + static_cast<int64_t>(channel.windowLength)) {
      size_t rest = count - total;
      if (rest >= kWindowSize) {
        // A large read goes straight to the target.
        size_t done = 0;
        if (int e = Host().ReadFile(channel.handle, static_cast<uint64_t>(offset), target + total,
                                    rest, &done);
            e != 0) {
          RaiseRuntimeError(ErrorFor(e, Operation::Transfer), where);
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
      if (int e = Host().ReadFile(channel.handle, static_cast<uint64_t>(offset),
                                  channel.window.get(), size, &done);
          e != 0 && done == 0) {
        RaiseRuntimeError(ErrorFor(e, Operation::Transfer), where);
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
[[gnu::noinline]] size_t ReadOutsideWindow(int fileNumber, void* target, size_t count,
                                           const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (count == 0) return 0;
  CheckRange(channel, count, where);
  if (channel.access == FileAccess::WriteOnly) RaiseRuntimeError(75, where);
  auto* bytes = static_cast<char*>(target);
  size_t done = ReadThroughWindow(channel, bytes, count, where);
  if (done < count) std::memset(bytes + done, 0, count - done);
  channel.position += static_cast<int64_t>(done);
  return done;
}

}  // namespace

int NextFreeFileNumber() {
  int number = 1;
  while (Find(number)) ++number;
  return number;
}

void OpenBinary(std::string_view name, int fileNumber, const Where& where) {
  Open(name, fileNumber, false, where);
}

void OpenBinaryForReading(std::string_view name, int fileNumber, const Where& where) {
  Open(name, fileNumber, true, where);
}

size_t ReadBytes(int fileNumber, void* target, size_t count, const Where& where) {
  // The common case, kept free of calls: an open channel, and every byte
  // wanted in its window. A window exists only on a channel that could read,
  // and ends at the last position, so neither the access nor the range needs
  // a test here.
  for (Channel& channel : channels) {
    if (channel.number != fileNumber) continue;
    const int64_t inWindow = channel.position - channel.windowStart;
    if (count == 0 || inWindow < 0 ||
        static_cast<uint64_t>(inWindow) + count > channel.windowLength) {
      break;
    }
    const char* source = channel.window.get() + inWindow;
    auto* bytes = static_cast<char*>(target);
    // The sizes of the typed targets and of record fields, copied inline.
    switch (count) {
      case 1: *bytes = *source; break;
      case 2: std::memcpy(bytes, source, 2); break;
      case 4: std::memcpy(bytes, source, 4); break;
      case 5: std::memcpy(bytes, source, 5); break;
      case 8: std::memcpy(bytes, source, 8); break;
      default: std::memcpy(bytes, source, count); break;
    }
    channel.position += static_cast<int64_t>(count);
    return count;
  }
  return ReadOutsideWindow(fileNumber, target, count, where);
}

void WriteBytes(int fileNumber, const void* source, size_t count, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (count == 0) return;
  CheckRange(channel, count, where);
  DropWindows();
  size_t done = 0;
  int e = Host().WriteFile(channel.handle, static_cast<uint64_t>(channel.position), source, count,
                           &done);
  channel.position += static_cast<int64_t>(done);
  if (done < count) {
    // A write that came up short: the disk is full, or the host refused it.
    int error = e == 0 ? 61 : ErrorFor(e, Operation::Transfer);
    if (error == 61) Close(channel, where);
    RaiseRuntimeError(error, where);
  }
}

size_t ReadBytes(int fileNumber, int16_t& value, const Where& where) {
  unsigned char b[2];
  size_t done = ReadBytes(fileNumber, b, 2, where);
  value = static_cast<int16_t>(b[0] | (b[1] << 8));
  return done;
}

size_t ReadBytes(int fileNumber, double& value, const Where& where) {
  unsigned char b[8];
  size_t done = ReadBytes(fileNumber, b, 8, where);
  uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, b, sizeof bits);
  } else {
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
  }
  std::memcpy(&value, &bits, sizeof value);
  return done;
}

size_t ReadBytes(int fileNumber, uint8_t& value, const Where& where) {
  return ReadBytes(fileNumber, &value, 1, where);
}

size_t ReadBytes(int fileNumber, std::string& text, const Where& where) {
  return ReadBytes(fileNumber, text.data(), text.size(), where);
}

void WriteBytes(int fileNumber, int16_t value, const Where& where) {
  auto bits = static_cast<uint16_t>(value);
  unsigned char b[2] = {static_cast<unsigned char>(bits & 0xFF),
                        static_cast<unsigned char>(bits >> 8)};
  WriteBytes(fileNumber, b, 2, where);
}

void WriteBytes(int fileNumber, double value, const Where& where) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char b[8];
  for (unsigned char& byte : b) {
    byte = static_cast<unsigned char>(bits & 0xFF);
    bits >>= 8;
  }
  WriteBytes(fileNumber, b, 8, where);
}

void WriteBytes(int fileNumber, uint8_t value, const Where& where) {
  WriteBytes(fileNumber, &value, 1, where);
}

void WriteBytes(int fileNumber, std::string_view text, const Where& where) {
  WriteBytes(fileNumber, text.data(), text.size(), where);
}

int32_t FilePosition(int fileNumber, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (channel.position + 1 > kLastPosition) RaiseRuntimeError(63, where);
  return static_cast<int32_t>(channel.position + 1);
}

void SeekTo(int fileNumber, int32_t position, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  if (position < 1) RaiseRuntimeError(63, where);
  channel.position = position - 1;
}

void EndFileHere(int fileNumber, const Where& where) {
  Channel& channel = Require(fileNumber, where);
  DropWindows();
  if (int e = Host().TruncateFile(channel.handle, static_cast<uint64_t>(channel.position)); e != 0) {
    RaiseRuntimeError(ErrorFor(e, Operation::Transfer), where);
  }
}

void CloseAll(const Where& where) {
  while (!channels.empty()) Close(channels.front(), where);
}
