/*
 * An in-memory Platform for tests. Console and standard-input reads take values from the keys and
 * stdinBytes queues, and every write lands in a string. A sorted map from full paths to nodes
 * serves as the file system, and open handles map to a path and access mode. Faults come from
 * three sources: one-shot next*Error fields that clear once reported, fault offsets and diskSpace
 * that shorten transfers, and per-path errors. A break, once pending, makes every read return
 * kInterrupted until TakeBreak clears it.
 */
#include "runtime/memory_platform.h"

#include <cerrno>
#include <cstring>

// AddDirectory adds missing parents, so the default "/work" yields the nodes "/" and "/work".
MemoryPlatform::MemoryPlatform() {
  AddDirectory("/");
  AddDirectory(workingDirectory);
}

namespace {

// A transfer of *count bytes at offset that reaches the damaged byte at
// faultOffset moves only the bytes before it and fails with error.
int StopAtFault(uint64_t offset, size_t* count, int64_t faultOffset, int error) {
  // The byte at the fault offset is what fails. With fault 14, a read at offset 10 of 4 bytes ends
  // at 14 and passes. A read of 8 bytes at the same offset is cut to 4 and fails. A read at offset
  // 20 moves 0 bytes.
  if (faultOffset < 0) return 0;
  const uint64_t fault = static_cast<uint64_t>(faultOffset);
  if (offset + *count <= fault) return 0;
  *count = offset < fault ? static_cast<size_t>(fault - offset) : 0;
  return error;
}

}  // namespace

// Bytes are queued as values 0 to 255 through unsigned char.
void MemoryPlatform::TypeKeys(std::string_view bytes) {
  for (unsigned char b : bytes) keys.push_back(b);
}

void MemoryPlatform::FeedStdin(std::string_view bytes) {
  for (unsigned char b : bytes) stdinBytes.push_back(b);
}

void MemoryPlatform::EnterRawMode() {
  rawMode = true;
  ++rawModeEntries;
}

void MemoryPlatform::WriteConsole(std::string_view bytes) {
  consoleOutput.append(bytes);
  // A terminal answers the cursor position request after what was typed.
  if (bytes.find("\x1b[6n") != std::string_view::npos) {
    // The reply goes to the back of the queue, so keys typed earlier are read first. The defaults
    // give "\x1b[1;1R".
    TypeKeys("\x1b[" + std::to_string(startRow) + ";" + std::to_string(startColumn) + "R");
  }
}

int MemoryPlatform::ReadConsoleByte(int timeoutMs) {
  // The timeout is recorded even when the read ends at once. A kTimedOut entry is returned as it
  // is.
  consoleReadTimeouts.push_back(timeoutMs);
  if (breakPending_) return kInterrupted;
  if (keys.empty()) return kEndOfInput;
  int b = keys.front();
  keys.pop_front();
  // A break stays pending until it is taken.
  if (b == kInterrupted) breakPending_ = true;
  return b;
}

// The timeout is ignored, because stdin entries hold no pauses.
int MemoryPlatform::ReadStdinByte(int) {
  if (breakPending_) return kInterrupted;
  if (stdinBytes.empty()) return kEndOfInput;
  int b = stdinBytes.front();
  stdinBytes.pop_front();
  if (b == kInterrupted) breakPending_ = true;
  return b;
}

bool MemoryPlatform::TakeBreak() {
  bool pending = breakPending_;
  breakPending_ = false;
  return pending;
}

// The terminal's mode is left as the program left it, so that a test sees
// whether the program restored it.
void MemoryPlatform::Exit(int status) {
  // Callers must catch ProgramExit, or the test ends with an uncaught exception.
  throw ProgramExit{status};
}

std::string MemoryPlatform::Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // "/a" gives "/", and a path with no slash gives "/" too.
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

MemoryPlatform::Node* MemoryPlatform::Find(const std::string& path) {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

const MemoryPlatform::Node* MemoryPlatform::Find(const std::string& path) const {
  auto it = nodes_.find(path);
  return it == nodes_.end() ? nullptr : &it->second;
}

void MemoryPlatform::AddDirectory(const std::string& path) {
  if (path != "/") AddDirectory(Parent(path));
  // Recursion stops at "/". An existing file node here becomes a directory but keeps its data.
  nodes_[path].isDirectory = true;
}

void MemoryPlatform::AddFile(const std::string& path, std::string_view data) {
  AddDirectory(Parent(path));
  Node& n = nodes_[path];
  n.isDirectory = false;
  n.data.assign(data);
}

bool MemoryPlatform::Exists(const std::string& path) const { return Find(path) != nullptr; }

std::string MemoryPlatform::FileData(const std::string& path) const {
  const Node* n = Find(path);
  return n ? n->data : std::string();
}

void MemoryPlatform::Deny(const std::string& path, int mask, int error) {
  Node& n = nodes_[path];
  n.deniedMask = mask;
  n.denyError = error;
}

int MemoryPlatform::OpenHandles() const { return static_cast<int>(handles_.size()); }

int MemoryPlatform::OpenFile(const std::string& path, FileAccess access, int* handle) {
  // Checks run in this order: injected path error, parent, existence, denial, directory, then
  // special node. A denied directory therefore reports its deny error, not EISDIR. Handle numbers
  // start at 3 and are never reused.
  if (auto failed = pathErrors_.find(path); failed != pathErrors_.end()) return failed->second;
  const Node* dir = Find(Parent(path));
  if (!dir) return ENOENT;
  if (!dir->isDirectory) return ENOTDIR;
  Node* n = Find(path);
  if (!n) return ENOENT;
  if (n->deniedMask & (1 << static_cast<int>(access))) return n->denyError;
  if (n->isDirectory) return EISDIR;
  if (n->isOther) return kNotRegularFile;
  *handle = nextHandle_++;
  handles_[*handle] = {path, access};
  return 0;
}

int MemoryPlatform::CreateFile(const std::string& path) {
  // The injected error comes before any check and is reported for one call only.
  if (int e = nextCreateError) {
    nextCreateError = 0;
    return e;
  }
  const Node* dir = Find(Parent(path));
  if (!dir) return ENOENT;
  if (!dir->isDirectory) return ENOTDIR;
  if (Find(path)) return EEXIST;
  nodes_[path] = Node{};
  return 0;
}

int MemoryPlatform::ReadFile(int handle, uint64_t offset, void* buffer, size_t count,
                             size_t* done) {
  *done = 0;
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  if (h->second.access == FileAccess::WriteOnly) return EBADF;
  if (int e = nextReadError) {
    nextReadError = 0;
    return e;
  }
  const std::string& data = nodes_[h->second.path].data;
  // Reading at or past the end moves nothing and is not an error.
  if (offset >= data.size()) return 0;
  size_t n = std::min<size_t>(count, data.size() - offset);
  int error = StopAtFault(offset, &n, readFaultOffset, readFaultError);
  std::memcpy(buffer, data.data() + offset, n);
  *done = n;
  return error;
}

int MemoryPlatform::WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                              size_t* done) {
  *done = 0;
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  if (h->second.access == FileAccess::ReadOnly) return EBADF;
  if (int e = nextWriteError) {
    nextWriteError = 0;
    return e;
  }
  std::string& data = nodes_[h->second.path].data;
  size_t n = count;
  int error = StopAtFault(offset, &n, writeFaultOffset, writeFaultError);
  // Take a 10-byte file, a write of 5 at offset 20, and diskSpace 12. The growth is 15, counting
  // the hole, and the excess is 3. So 2 bytes are written, the file becomes 22 bytes long,
  // diskSpace drops to 0, and the call reports ENOSPC, which overrides a fault error.
  if (diskSpace >= 0) {
    uint64_t end = offset + n;
    uint64_t growth = end > data.size() ? end - data.size() : 0;
    if (growth > static_cast<uint64_t>(diskSpace)) {
      // A hole before the bytes counts too; what does not fit is not written.
      uint64_t excess = growth - static_cast<uint64_t>(diskSpace);
      n = excess >= n ? 0 : n - static_cast<size_t>(excess);
      error = ENOSPC;
    }
  }
  if (n > 0 && offset + n > data.size()) {
    uint64_t before = data.size();
    // Any gap before offset is filled with zero bytes.
    data.resize(offset + n, '\0');
    if (diskSpace >= 0) diskSpace -= static_cast<int64_t>(data.size() - before);
  }
  std::memcpy(data.data() + offset, buffer, n);
  *done = n;
  return error;
}

int MemoryPlatform::TruncateFile(int handle, uint64_t length) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  // Truncation neither consults nor changes diskSpace.
  if (h->second.access == FileAccess::ReadOnly) return EINVAL;
  nodes_[h->second.path].data.resize(length, '\0');
  return 0;
}

int MemoryPlatform::CloseFile(int handle) {
  // The handle is freed before the injected error, so a failing close still leaves no open handle.
  if (handles_.erase(handle) == 0) return EBADF;
  if (int e = nextCloseError) {
    nextCloseError = 0;
    return e;
  }
  return 0;
}

int MemoryPlatform::StatPath(const std::string& path, PathStatus* status) {
  if (auto failed = pathErrors_.find(path); failed != pathErrors_.end()) {
    status->kind = PathKind::Missing;
    status->size = 0;
    return failed->second;
  }
  const Node* n = Find(path);
  if (!n) {
    const Node* dir = Find(Parent(path));
    status->kind = PathKind::Missing;
    status->size = 0;
    // A missing path is not an error; only a parent that is a file reports ENOTDIR. A missing
    // parent also returns 0.
    return dir && !dir->isDirectory ? ENOTDIR : 0;
  }
  status->kind = n->isDirectory ? PathKind::Directory
                 : n->isOther   ? PathKind::Other
                                : PathKind::Regular;
  status->size = n->data.size();
  return 0;
}

int MemoryPlatform::ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  // entries is already cleared when the injected error is returned.
  if (directoryError) return directoryError;
  const Node* dir = Find(path);
  if (!dir) return ENOENT;
  if (!dir->isDirectory) return ENOTDIR;
  std::string prefix = path == "/" ? "/" : path + "/";
  // Keys in a sorted map that share the prefix are contiguous, so the scan stops at the first one
  // that lacks it. Deeper paths such as "/work/a/b" are skipped. Entries come out in path order.
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
    const std::string& p = it->first;
    if (p.compare(0, prefix.size(), prefix) != 0) break;
    std::string rest = p.substr(prefix.size());
    if (rest.empty() || rest.find('/') != std::string::npos) continue;
    entries->push_back({rest, it->second.isDirectory});
  }
  return 0;
}

int MemoryPlatform::FreeSpace(const std::string&, uint64_t* bytes) {
  *bytes = freeBytes;
  return 0;
}

int MemoryPlatform::WorkingDirectory(std::string* path) {
  *path = workingDirectory;
  return 0;
}
