#include "runtime/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "runtime/host/posix_signals.h"

namespace {

// Eight characters for a name that no one else picks: random where the
// system has randomness to give, otherwise from the clock and the process.
std::string UniqueSuffix(unsigned attempt) {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    bits = (static_cast<uint64_t>(now.tv_sec) << 30) ^ static_cast<uint64_t>(now.tv_nsec) ^
           (static_cast<uint64_t>(getpid()) << 40) ^ (static_cast<uint64_t>(attempt) << 20);
  }
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kLetters[bits % 62];
    bits /= 62;
  }
  return suffix;
}

// Whether this user may write the file: a write permission bit at all,
// which the superuser's access would ignore, and the permissions as the
// kernel applies them to this user, ACLs included. A read-only file system
// is the mount's refusal, not the file's.
bool MayWrite(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return false;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == EROFS) return true;
  if (errno != ENOSYS && errno != EPERM) return false;
  // A sandbox that refuses the check itself (or an immutable file, which a
  // rename then refuses): the permission bits that apply to this user.
  uid_t user = geteuid();
  if (user == 0) return true;
  if (st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
  bool inGroup = st.st_gid == getegid();
  gid_t groups[256];
  int count = getgroups(256, groups);
  for (int i = 0; i < count && !inGroup; ++i) inGroup = groups[i] == st.st_gid;
  return (st.st_mode & (inGroup ? S_IWGRP : S_IWOTH)) != 0;
}

// A symbolic link itself is never writable, so the access check, which
// follows links, only ever looks at what the stat looked at.
PathStatus StatusOf(const std::string& path, const struct stat& st) {
  PathStatus status;
  status.kind = S_ISREG(st.st_mode)   ? PathKind::Regular
                : S_ISDIR(st.st_mode) ? PathKind::Directory
                : S_ISLNK(st.st_mode) ? PathKind::SymbolicLink
                                      : PathKind::Other;
  status.size = static_cast<uint64_t>(st.st_size);
  status.writable = status.kind != PathKind::SymbolicLink && MayWrite(path, st);
  return status;
}

}  // namespace

int PosixFiles::OpenFile(const std::string& path, FileAccess access, int* handle) {
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  switch (access) {
    case FileAccess::ReadWrite: flags |= O_RDWR; break;
    case FileAccess::WriteOnly: flags |= O_WRONLY; break;
    case FileAccess::ReadOnly: flags |= O_RDONLY; break;
  }
  int fd = open(path.c_str(), flags);
  if (fd < 0) {
    int e = errno;
    // A socket, and a FIFO opened for writing while no one reads it, refuse
    // the open itself (ENXIO); they are no regular files either way.
    struct stat st;
    if ((e == ENXIO || e == ENODEV || e == EOPNOTSUPP) && stat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return kNotRegularFile;
    }
    return e;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return e;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
  }
  // Regular files never block; the flag only kept a FIFO from hanging the open.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  *handle = fd;
  return 0;
}

int PosixFiles::CreateFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  return close(fd) == 0 ? 0 : errno;
}

int PosixFiles::CreateTemporaryFile(const std::string& prefix, std::string* path, int* handle) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + UniqueSuffix(attempt);
    // Mode 0666, so that the umask alone decides, as for any new file.
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    NoteTemporaryFile(name.c_str());
    *path = std::move(name);
    *handle = fd;
    return 0;
  }
  return EEXIST;
}

int PosixFiles::ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) {
  *done = 0;
  auto* p = static_cast<char*>(buffer);
  while (*done < count) {
    ssize_t n = pread(handle, p + *done, count - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

int PosixFiles::WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                          size_t* done) {
  *done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (*done < count) {
    ssize_t n = pwrite(handle, p + *done, count - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already written count; the error explains why the rest did not go.
      return errno;
    }
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return 0;
}

int PosixFiles::SyncFile(int handle) { return fsync(handle) == 0 ? 0 : errno; }

int PosixFiles::CloseFile(int handle) { return close(handle) == 0 ? 0 : errno; }

int PosixFiles::RenamePath(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return errno;
  ForgetTemporaryFile(from.c_str());
  return 0;
}

int PosixFiles::RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return errno;
  ForgetTemporaryFile(path.c_str());
  return 0;
}

int PosixFiles::SyncDirectory(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that its user may change but not read cannot be opened to
  // be synced; what was renamed in it stays renamed, as the file system
  // keeps it.
  if (fd < 0) return errno == EACCES ? 0 : errno;
  int e = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems keep no directory to sync.
  return e == EINVAL || e == EOPNOTSUPP ? 0 : e;
}

int PosixFiles::StatPath(const std::string& path, PathStatus* status) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *status = PathStatus{};
    return errno == ENOENT ? 0 : errno;
  }
  *status = StatusOf(path, st);
  return 0;
}

int PosixFiles::LinkStatus(const std::string& path, PathStatus* status) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    *status = PathStatus{};
    return errno == ENOENT ? 0 : errno;
  }
  *status = StatusOf(path, st);
  return 0;
}

int PosixFiles::WorkingDirectory(std::string* path) {
  std::string buffer(4096, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::strlen(buffer.c_str()));
      *path = std::move(buffer);
      return 0;
    }
    if (errno != ERANGE) return errno;
    buffer.resize(buffer.size() * 2);
  }
}

int PosixFiles::FreeSpace(const std::string& path, uint64_t* bytes) {
  struct statvfs s;
  if (statvfs(path.c_str(), &s) != 0) return errno;
  *bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return 0;
}

int PosixFiles::ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) {
  entries->clear();
  DIR* dir = opendir(path.c_str());
  if (!dir) return errno;
  int fd = dirfd(dir);
  errno = 0;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool isDirectory = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isDirectory = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries->push_back({e->d_name, isDirectory});
    errno = 0;
  }
  int e = errno;
  closedir(dir);
  return e;
}
