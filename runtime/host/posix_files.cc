#include "runtime/host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

int PosixFiles::TruncateFile(int handle, uint64_t size) {
  return ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int PosixFiles::CloseFile(int handle) { return close(handle) == 0 ? 0 : errno; }

int PosixFiles::StatPath(const std::string& path, PathStatus* status) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    status->kind = PathKind::Missing;
    status->size = 0;
    return errno == ENOENT ? 0 : errno;
  }
  status->kind = S_ISREG(st.st_mode)   ? PathKind::Regular
                 : S_ISDIR(st.st_mode) ? PathKind::Directory
                                       : PathKind::Other;
  status->size = static_cast<uint64_t>(st.st_size);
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
