/*
 * Stands in for the host's process, terminal, standard streams and file system inside one test.
 * The process holds a break flag that terminal and stream reads check before anything else. The
 * terminal's keys queue mixes typed bytes with negative markers for pauses, breaks and events, and
 * script_ holds each event's data in the same order as its marks. Files live in a map from
 * absolute paths to nodes, and handles map numbers to those paths. Most next*Error knobs fail one
 * call and then reset to 0.
 */
#include "runtime/host/memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// The denied-access bit that says the path may not be written: a file that
// may be written but not read (write-only) is still writable, and so is a
// directory that may take names but not be listed.
constexpr int kWriteDenied = 1 << static_cast<int>(FileAccess::WriteOnly);

// A transfer of *count bytes at offset that reaches the damaged byte at
// faultOffset moves only the bytes before it and fails with error.
int StopAtFault(uint64_t offset, size_t* count, int64_t faultOffset, int error) {
  // A negative fault offset means no damage, so the transfer goes ahead unchanged.
  if (faultOffset < 0) return 0;
  const uint64_t fault = static_cast<uint64_t>(faultOffset);
  // Example: offset 10 and count 15 with the fault at 20 reach it, so count becomes 10 and the
  // error is returned; with count 5 the transfer ends at 15 and passes. An offset at or past the
  // fault moves nothing.
  if (offset + *count <= fault) return 0;
  *count = offset < fault ? static_cast<size_t>(fault - offset) : 0;
  return error;
}

// A key that puts names in an order unrelated to their bytes, as a real
// directory keeps them (by hash or by age); the same names always come in
// the same order.
uint32_t ScrambleKey(const std::string& name) {
  uint32_t hash = 2166136261u;
  // Each byte changes the running key, so the key depends on the whole name and not on where it
  // sorts by bytes.
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

// Takes the next scripted byte: a break entry stays pending until taken.
int TakeScripted(std::deque<int>& bytes, MemoryProcess& process) {
  // A pending break is reported without taking a byte, so the queue stays where it is until
  // TakeBreak clears the flag.
  if (process.BreakPending()) return kInterrupted;
  if (bytes.empty()) return kEndOfInput;
  int b = bytes.front();
  bytes.pop_front();
  // A break entry both raises the flag and comes back itself, so later reads keep getting
  // kInterrupted until the break is taken.
  if (b == kInterrupted) process.RaiseBreak();
  return b;
}

}  // namespace

// --- Process ---

bool MemoryProcess::TakeBreak() {
  // Reading and clearing in one step reports each break once.
  bool pending = breakPending_;
  breakPending_ = false;
  return pending;
}

// --- Terminal ---

void MemoryTerminal::TypeKeys(std::string_view bytes) {
  // Bytes go in as 0..255, so they never equal the negative kEventMark.
  for (unsigned char b : bytes) keys.push_back(b);
}

void MemoryTerminal::EnterRawMode() {
  rawMode = true;
  // The count is not lowered by RestoreMode, so tests can see how often raw mode was entered.
  ++rawModeEntries;
}

void MemoryTerminal::Write(std::string_view bytes) {
  output.append(bytes);
  // A terminal answers the cursor position request after what was typed.
  if (bytes.find("\x1b[6n") != std::string_view::npos) {
    // The reply goes after any keys already queued, so those are read first. With startRow 3 and
    // startColumn 7 the reply is ESC [3;7R.
    TypeKeys("\x1b[" + std::to_string(startRow) + ";" + std::to_string(startColumn) + "R");
  }
}

void MemoryTerminal::Resize(TerminalSize newSize) {
  // The mark keeps the event's place among the keys, and script_ keeps its data. Marks and script
  // entries are used up in the same order.
  keys.push_back(kEventMark);
  script_.push_back({false, newSize});
}

void MemoryTerminal::Continue() {
  keys.push_back(kEventMark);
  script_.push_back({true, {}});
}

int MemoryTerminal::ReadByte(int timeoutMs) {
  // The timeout is logged before any early return, so every call is recorded.
  readTimeouts.push_back(timeoutMs);
  if (process_.BreakPending()) return kInterrupted;
  // A mark at the front counts as no key, so no read ever passes an event mark as a byte.
  bool keyThere = !keys.empty() && keys.front() != kEventMark;
  if (timeoutMs == kWaitForever && !keyThere) {
    // A pending event, or the next scripted one, ends a wait without a
    // timeout.
    if (!pendingEvents_.Any() && !keys.empty()) {
      keys.pop_front();
      ScriptedEvent event = script_.front();
      script_.pop_front();
      if (event.continued) {
        pendingEvents_.continued = true;
      } else {
        // The size changes as the event arrives, so Size() reports the new size from then on.
        size = event.size;
        pendingEvents_.resized = true;
      }
      // Records how much output came before the event.
      eventsAt.push_back(output.size());
    }
    // Each wait without a timeout keeps ending with kInterrupted until TakeEvents clears the
    // pending events.
    if (pendingEvents_.Any()) return kInterrupted;
  }
  // With no key left to type, a wait with a timeout runs out; a wait
  // without one would never end: the terminal is taken to be gone.
  if (!keyThere) return timeoutMs == kWaitForever ? kEndOfInput : kTimedOut;
  return TakeScripted(keys, process_);
}

// std::exchange hands over the events and resets them to none in one step.
TerminalEvents MemoryTerminal::TakeEvents() { return std::exchange(pendingEvents_, {}); }

// --- Standard streams ---

void MemoryStreams::FeedInput(std::string_view bytes) {
  for (unsigned char b : bytes) input.push_back(b);
}

int MemoryStreams::ReadInputByte(int timeoutMs) {
  // An endless wait ends for terminal events only while input has no real byte to give: it is
  // empty or starts with a negative marker. A pending break skips this and is reported by
  // TakeScripted.
  if (timeoutMs == kWaitForever && terminal_.EventsPending() && !process_.BreakPending() &&
      (input.empty() || input.front() < 0)) {
    return kInterrupted;
  }
  // Markers come back as they are, and an empty queue gives kEndOfInput whatever the timeout.
  return TakeScripted(input, process_);
}

int MemoryStreams::WriteOutput(std::string_view bytes) {
  // Unlike the next*Error knobs, outputError is not cleared, and each write fails without keeping
  // its bytes until the test resets it.
  if (outputError != 0) return outputError;
  output.append(bytes);
  return 0;
}

int MemoryStreams::WriteError(std::string_view bytes) {
  errorOutput.append(bytes);
  return 0;
}

// --- File system ---

MemoryFiles::MemoryFiles() {
  // The working directory is made from its value at construction; changing workingDirectory later
  // creates nothing.
  AddDirectory("/");
  AddDirectory(workingDirectory);
}

std::string MemoryFiles::Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // Parent("/a/b") is "/a"; Parent("/a"), Parent("/") and a name with no slash all give "/".
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// A path names the same node with or without trailing separators, as on a
// real host.
std::string MemoryFiles::Normal(const std::string& path) {
  // Normal("/a//") is "/a"; an all-slash or empty path gives "/".
  size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

std::string MemoryFiles::Resolve(const std::string& path) const {
  if (path.empty()) return path;
  std::string full = path.front() == '/' ? path : workingDirectory + "/" + path;
  std::vector<std::string> parts;
  size_t at = 0;
  // The <= lets the part after the last slash be taken. Example: with /work as working directory,
  // "x/./../y//z" resolves to "/work/y/z".
  while (at <= full.size()) {
    size_t end = full.find('/', at);
    if (end == std::string::npos) end = full.size();
    std::string part = full.substr(at, end - at);
    if (part == "..") {
      // A ".." at the root is dropped, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    at = end + 1;
  }
  std::string resolved;
  for (const std::string& part : parts) resolved += "/" + part;
  return resolved.empty() ? "/" : resolved;
}

// A failing path fails every path below it too, as a directory that cannot
// be searched does.
int MemoryFiles::PathError(const std::string& path) const {
  // Walks from path up to the root, and the nearest failing ancestor wins. FailPath keys must be
  // spelled as Resolve produces them, because they are compared exactly.
  for (std::string at = path;; at = Parent(at)) {
    if (auto failed = pathErrors_.find(at); failed != pathErrors_.end()) return failed->second;
    if (at == "/") return 0;
  }
}

MemoryFiles::Node* MemoryFiles::Find(const std::string& path) {
  if (path.empty()) return nullptr;
  // Resolving and normalizing first lets "/work/", "/work" and "." find the same node.
  auto it = nodes_.find(Normal(Resolve(path)));
  return it == nodes_.end() ? nullptr : &it->second;
}

const MemoryFiles::Node* MemoryFiles::Find(const std::string& path) const {
  if (path.empty()) return nullptr;
  auto it = nodes_.find(Normal(Resolve(path)));
  return it == nodes_.end() ? nullptr : &it->second;
}

void MemoryFiles::AddDirectory(const std::string& path) {
  // Recursion adds each missing ancestor first, and operator[] keeps an existing node's data and
  // denials. The path becomes the key as given, so callers pass it absolute and normal.
  if (path != "/") AddDirectory(Parent(path));
  nodes_[path].isDirectory = true;
}

void MemoryFiles::AddFile(const std::string& path, std::string_view data) {
  AddDirectory(Parent(path));
  Node& n = nodes_[path];
  // Clearing the kind flags lets a file replace a special file or link of the same name; denials
  // and the synced state stay.
  n.isDirectory = n.isOther = n.isLink = false;
  n.data.assign(data);
}

void MemoryFiles::AddSpecialFile(const std::string& path) {
  AddDirectory(Parent(path));
  nodes_[path].isOther = true;
}

void MemoryFiles::AddSymbolicLink(const std::string& path, const std::string& target) {
  AddDirectory(Parent(path));
  Node& n = nodes_[path];
  // The whole node is reset, so old data and denials are dropped.
  n = Node{};
  n.isLink = true;
  n.data = target;
}

bool MemoryFiles::Exists(const std::string& path) const { return Find(path) != nullptr; }

std::string MemoryFiles::FileData(const std::string& path) const {
  std::string target;
  // A missing file, a broken link or a loop all give an empty string.
  const Node* n = Follow(path, &target) == 0 ? Find(target) : nullptr;
  return n ? n->data : std::string();
}

bool MemoryFiles::Synced(const std::string& path) const {
  const Node* n = Find(path);
  return n && n->synced;
}

int MemoryFiles::Follow(const std::string& path, std::string* target) const {
  *target = Normal(path);
  // Up to 8 links are followed. A link to itself, or a chain still on a link after 8 hops, gives
  // ELOOP. A relative target counts from the link's directory: "/a/l" to "b" leads to "/a/b".
  for (int hops = 0; hops < 8; ++hops) {
    const Node* n = Find(*target);
    if (!n || !n->isLink) return 0;
    *target = n->data.starts_with('/') ? Normal(n->data)
                                       : Normal(Parent(*target) + "/" + n->data);
  }
  return ELOOP;
}

int MemoryFiles::ChangeInDirectory(const std::string& path) {
  // Only the parent is checked: it must exist, be a directory and allow writing. On success the
  // parent becomes unsynced until SyncDirectory.
  Node* dir = Find(Parent(path));
  if (!dir) return ENOENT;
  if (!dir->isDirectory) return ENOTDIR;
  if (dir->deniedMask & kWriteDenied) return dir->denyError;
  dir->synced = false;
  return 0;
}

void MemoryFiles::Deny(const std::string& path, int mask, int error) {
  // A path with no node gets a new empty regular-file node here, so denying a path also makes it
  // exist.
  Node& n = nodes_[path];
  n.deniedMask = mask;
  n.denyError = error;
}

int MemoryFiles::OpenFile(const std::string& given, FileAccess access, int* handle) {
  if (given.empty()) return ENOENT;
  const std::string path = Resolve(given);
  if (int e = PathError(path)) return e;
  const Node* dir = Find(Parent(path));
  if (!dir) return ENOENT;
  if (!dir->isDirectory) return ENOTDIR;
  std::string target;
  if (int e = Follow(path, &target); e != 0) return e;
  Node* n = Find(target);
  if (!n) return ENOENT;
  // The denial is checked before the node's kind, so a denied directory reports denyError rather
  // than EISDIR.
  if (n->deniedMask & (1 << static_cast<int>(access))) return n->denyError;
  if (n->isDirectory) return EISDIR;
  if (n->isOther) return kNotRegularFile;
  *handle = nextHandle_++;
  // The handle holds the link's target, so reads and writes reach the file the link points to.
  handles_[*handle] = {target, access};
  return 0;
}

int MemoryFiles::CreateFile(const std::string& given) {
  // The knob fires before any argument is checked and resets to 0.
  if (int e = nextCreateError) {
    nextCreateError = 0;
    return e;
  }
  if (given.empty()) return ENOENT;
  const std::string path = Resolve(given);
  const Node* dir = Find(Parent(path));
  if (!dir) return ENOENT;
  if (!dir->isDirectory) return ENOTDIR;
  // Any existing node, directory or link included, gives EEXIST.
  if (Find(path)) return EEXIST;
  if (int e = ChangeInDirectory(path); e != 0) return e;
  // The new file is empty and starts synced, and no handle is opened for it.
  nodes_[path] = Node{};
  return 0;
}

int MemoryFiles::CreateTemporaryFile(const std::string& prefix, std::string* path, int* handle) {
  if (int e = nextCreateError) {
    nextCreateError = 0;
    return e;
  }
  // The name is given back as the caller spelled it, like the host does;
  // the file and its handle are kept under the resolved path.
  std::string name;
  // The counter is shared across calls, and names already taken are skipped. The prefix "/t/"
  // first tries "/t/tmp1".
  do {
    name = prefix + "tmp" + std::to_string(nextTemporary_++);
  } while (Find(name));
  const std::string resolved = Normal(Resolve(name));
  if (int e = ChangeInDirectory(resolved); e != 0) return e;
  Node& n = nodes_[resolved];
  // Unlike CreateFile, the temporary file starts unsynced.
  n.synced = false;
  *path = name;
  *handle = nextHandle_++;
  handles_[*handle] = {resolved, FileAccess::ReadWrite};
  return 0;
}

int MemoryFiles::ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) {
  *done = 0;
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  // Handle checks come before the knob, so a bad handle leaves nextReadError for a later call.
  if (h->second.access == FileAccess::WriteOnly) return EBADF;
  if (int e = nextReadError) {
    nextReadError = 0;
    return e;
  }
  const std::string& data = nodes_[h->second.path].data;
  // A read at or past the end returns 0 with done 0, which is end of file.
  if (offset >= data.size()) return 0;
  size_t n = std::min<size_t>(count, data.size() - offset);
  // Example: with 100 bytes, offset 90 and count 20, n is 10; a fault at 95 cuts it to 5 and
  // returns readFaultError.
  int error = StopAtFault(offset, &n, readFaultOffset, readFaultError);
  std::memcpy(buffer, data.data() + offset, n);
  *done = n;
  return error;
}

int MemoryFiles::WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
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
  // The fault shortens the write first, and the space limit then applies to what is left.
  int error = StopAtFault(offset, &n, writeFaultOffset, writeFaultError);
  if (diskSpace >= 0) {
    uint64_t end = offset + n;
    // A hole counts toward growth: with 10 bytes, offset 20 and n 5, growth is 15.
    uint64_t growth = end > data.size() ? end - data.size() : 0;
    if (growth > static_cast<uint64_t>(diskSpace)) {
      // A hole before the bytes counts too; what does not fit is not written.
      uint64_t excess = growth - static_cast<uint64_t>(diskSpace);
      // With diskSpace 12 in that example, excess is 3, so 2 bytes are written; growth is then
      // exactly 12.
      n = excess >= n ? 0 : n - static_cast<size_t>(excess);
      error = ENOSPC;
    }
  }
  if (n > 0 && offset + n > data.size()) {
    uint64_t before = data.size();
    // The hole is filled with zero bytes, and only real growth is taken from diskSpace.
    data.resize(offset + n, '\0');
    if (diskSpace >= 0) diskSpace -= static_cast<int64_t>(data.size() - before);
  }
  std::memcpy(data.data() + offset, buffer, n);
  // Only a write that moved bytes makes the file unsynced.
  if (n > 0) nodes_[h->second.path].synced = false;
  *done = n;
  return error;
}

int MemoryFiles::SyncFile(int handle) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return EBADF;
  if (int e = nextSyncError) {
    nextSyncError = 0;
    return e;
  }
  // The handle's current path is used, so after a rename this syncs the new name.
  nodes_[h->second.path].synced = true;
  return 0;
}

int MemoryFiles::CloseFile(int handle) {
  // The handle is erased before the knob is checked, so a close that reports nextCloseError has
  // still released it and OpenHandles drops.
  if (handles_.erase(handle) == 0) return EBADF;
  if (int e = nextCloseError) {
    nextCloseError = 0;
    return e;
  }
  return 0;
}

int MemoryFiles::RenamePath(const std::string& givenFrom, const std::string& givenTo) {
  if (int e = nextRenameError) {
    nextRenameError = 0;
    return e;
  }
  const std::string from = Normal(Resolve(givenFrom));
  const std::string to = Normal(Resolve(givenTo));
  const Node* source = Find(from);
  // Here only the target's parent must exist; ChangeInDirectory then checks that it is a writable
  // directory.
  if (!source || !Find(Parent(to))) return ENOENT;
  const Node* replaced = Find(to);
  // A file cannot replace a directory. Any other existing node at the target is overwritten.
  if (replaced && replaced->isDirectory && !source->isDirectory) return EISDIR;
  if (int e = ChangeInDirectory(to); e != 0) return e;
  // The node is copied before the erase, because erase leaves source pointing at nothing.
  Node moved = *source;
  nodes_.erase(from);
  nodes_[to] = std::move(moved);
  // Open handles follow the rename, so later I/O through them uses the new name.
  for (auto& [number, h] : handles_) {
    if (h.path == from) h.path = to;
  }
  return 0;
}

int MemoryFiles::RemoveFile(const std::string& given) {
  if (int e = nextRemoveError) {
    nextRemoveError = 0;
    return e;
  }
  const std::string path = Normal(Resolve(given));
  const Node* n = Find(path);
  if (!n) return ENOENT;
  if (n->isDirectory) return EISDIR;
  // Only the parent's write denial matters, not any denial on the file itself.
  if (int e = ChangeInDirectory(path); e != 0) return e;
  nodes_.erase(path);
  return 0;
}

int MemoryFiles::SyncDirectory(const std::string& path) {
  if (int e = nextDirectorySyncError) {
    nextDirectorySyncError = 0;
    return e;
  }
  Node* n = Find(path);
  if (!n) return ENOENT;
  if (!n->isDirectory) return ENOTDIR;
  // Only the directory's node is marked; the files in it keep their own synced state.
  n->synced = true;
  return 0;
}

PathStatus MemoryFiles::StatusOf(const Node& node) const {
  PathStatus status;
  // The directory flag wins over link, and link wins over other.
  status.kind = node.isDirectory ? PathKind::Directory
                : node.isLink    ? PathKind::SymbolicLink
                : node.isOther   ? PathKind::Other
                                 : PathKind::Regular;
  status.size = node.data.size();
  // Links always report as not writable.
  status.writable = !node.isLink && (node.deniedMask & kWriteDenied) == 0;
  return status;
}

int MemoryFiles::StatPath(const std::string& given, PathStatus* status) {
  *status = PathStatus{};
  // An empty path succeeds with the default status, as a missing name does.
  if (given.empty()) return 0;
  const std::string path = Resolve(given);
  if (int e = PathError(path)) return e;
  std::string target;
  if (int e = Follow(path, &target); e != 0) return e;
  const Node* n = Find(target);
  if (!n) {
    const Node* dir = Find(Parent(path));
    // A missing name is not an error unless its parent exists but is not a directory.
    return dir && !dir->isDirectory ? ENOTDIR : 0;
  }
  *status = StatusOf(*n);
  return 0;
}

int MemoryFiles::LinkStatus(const std::string& given, PathStatus* status) {
  *status = PathStatus{};
  if (given.empty()) return 0;
  const std::string path = Resolve(given);
  if (int e = PathError(path)) return e;
  // No link is followed, so a link reports itself.
  const Node* n = Find(path);
  if (!n) {
    const Node* dir = Find(Parent(path));
    return dir && !dir->isDirectory ? ENOTDIR : 0;
  }
  *status = StatusOf(*n);
  return 0;
}

int MemoryFiles::WorkingDirectory(std::string* path) {
  *path = workingDirectory;
  return 0;
}

int MemoryFiles::FreeSpace(const std::string&, uint64_t* bytes) {
  *bytes = freeBytes;
  return 0;
}

int MemoryFiles::ReadDirectory(const std::string& given, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  // Unlike the next*Error knobs, directoryError is never cleared.
  if (directoryError) return directoryError;
  if (given.empty()) return ENOENT;
  const std::string path = Resolve(given);
  const Node* dir = Find(path);
  if (!dir) return ENOENT;
  if (!dir->isDirectory) return ENOTDIR;
  // The trailing slash keeps "/ab" out of a listing of "/a".
  std::string prefix = Normal(path) == "/" ? "/" : Normal(path) + "/";
  // The map is ordered, so every key with this prefix follows lower_bound in one run, and the
  // first key without it ends the listing.
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
    const std::string& p = it->first;
    if (p.compare(0, prefix.size(), prefix) != 0) break;
    std::string rest = p.substr(prefix.size());
    // Only direct children are listed; deeper paths are skipped.
    if (rest.empty() || rest.find('/') != std::string::npos) continue;
    bool isDirectory = it->second.isDirectory;
    if (it->second.isLink) {
      std::string target;
      const Node* n = Follow(p, &target) == 0 ? Find(target) : nullptr;
      // A link counts as a directory only when it leads to one; broken or looping links do not.
      isDirectory = n && n->isDirectory;
    }
    entries->push_back({rest, isDirectory});
  }
  // Sorting by the scrambled key gives an order unrelated to the names that stays the same for the
  // same names.
  std::sort(entries->begin(), entries->end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return ScrambleKey(a.name) < ScrambleKey(b.name);
  });
  return 0;
}
