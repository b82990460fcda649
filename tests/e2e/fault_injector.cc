// A fault injector for the end-to-end tests, loaded into a real program with
// LD_PRELOAD. It stands between the program and the C library for the few
// calls through which a file reaches the disk, and makes them fail the way a
// failing disk, a full file system or a refusing directory does. What fails
// is set in the environment; every other call passes through unchanged.
//
//   TAB_FAULT_WRITE_AT=OFFSET:ERRNO  a positioned write (pwrite) that reaches
//                                    byte OFFSET of a file writes the bytes
//                                    before it; the next one fails with ERRNO
//   TAB_FAULT_FSYNC=ERRNO            syncing a regular file fails
//   TAB_FAULT_FSYNC_WAIT=MS          syncing a regular file first takes MS
//                                    milliseconds, as on a slow device
//   TAB_FAULT_DIRSYNC=ERRNO          syncing a directory fails
//   TAB_FAULT_RENAME=ERRNO           renaming fails
//   TAB_FAULT_FACCESSAT=ERRNO        checking access fails, as in a sandbox
//                                    that refuses the call itself
//
// ERRNO is a number (5 for EIO, 28 for ENOSPC, ...).
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long Setting(const char* name, long otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : otherwise;
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// The write fault: returns the count that may still be written at offset,
// or -1 with errno set when the write must fail at once.
ssize_t AllowedCount(off64_t offset, size_t count) {
  const char* value = std::getenv("TAB_FAULT_WRITE_AT");
  if (!value || !*value) return static_cast<ssize_t>(count);
  char* rest = nullptr;
  long long fault = std::strtoll(value, &rest, 10);
  int error = rest && *rest == ':' ? static_cast<int>(std::strtol(rest + 1, nullptr, 10)) : EIO;
  if (static_cast<long long>(offset) + static_cast<long long>(count) <= fault) {
    return static_cast<ssize_t>(count);
  }
  if (offset < fault) return static_cast<ssize_t>(fault - offset);
  errno = error;
  return -1;
}

bool IsDirectory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  static auto* next = Next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  ssize_t allowed = AllowedCount(offset, count);
  if (allowed < 0) return -1;
  return next(fd, buffer, static_cast<size_t>(allowed), offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  static auto* next = Next<ssize_t(int, const void*, size_t, off64_t)>("pwrite64");
  ssize_t allowed = AllowedCount(offset, count);
  if (allowed < 0) return -1;
  return next(fd, buffer, static_cast<size_t>(allowed), offset);
}

int fsync(int fd) {
  static auto* next = Next<int(int)>("fsync");
  if (IsDirectory(fd)) {
    if (long error = Setting("TAB_FAULT_DIRSYNC", 0); error != 0) {
      errno = static_cast<int>(error);
      return -1;
    }
    return next(fd);
  }
  if (long wait = Setting("TAB_FAULT_FSYNC_WAIT", 0); wait > 0) {
    timespec pause{wait / 1000, (wait % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  if (long error = Setting("TAB_FAULT_FSYNC", 0); error != 0) {
    errno = static_cast<int>(error);
    return -1;
  }
  return next(fd);
}

int faccessat(int directory, const char* path, int mode, int flags) noexcept {
  static auto* next = Next<int(int, const char*, int, int)>("faccessat");
  if (long error = Setting("TAB_FAULT_FACCESSAT", 0); error != 0) {
    errno = static_cast<int>(error);
    return -1;
  }
  return next(directory, path, mode, flags);
}

int rename(const char* from, const char* to) noexcept {
  static auto* next = Next<int(const char*, const char*)>("rename");
  if (long error = Setting("TAB_FAULT_RENAME", 0); error != 0) {
    errno = static_cast<int>(error);
    return -1;
  }
  return next(from, to);
}

}  // extern "C"
