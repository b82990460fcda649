// The real file system and directory search.
#pragma once

#include "runtime/host/host.h"

// One object serves as both the file system and the directory search. Each method returns 0 or an
// errno value, and OpenFile can also return kNotRegularFile.
class PosixFiles final : public FileSystem, public DirectorySearch {
 public:
  // Opens only regular files. A directory gives EISDIR and other kinds give kNotRegularFile, and a
  // FIFO never blocks the open.
  int OpenFile(const std::string& path, FileAccess access, int* handle) override;
  int CreateFile(const std::string& path) override;
  // Tries the prefix plus eight random characters up to 100 times. The mode is 0666 less the
  // umask.
  int CreateTemporaryFile(const std::string& prefix, std::string* path, int* handle) override;
  int ReadFile(int handle, uint64_t offset, void* buffer, size_t count, size_t* done) override;
  int WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
                size_t* done) override;
  int SyncFile(int handle) override;
  int CloseFile(int handle) override;
  int RenamePath(const std::string& from, const std::string& to) override;
  int RemoveFile(const std::string& path) override;
  int SyncDirectory(const std::string& path) override;
  // Follows symbolic links. A missing path returns 0 with a default status.
  int StatPath(const std::string& path, PathStatus* status) override;
  // Looks at a symbolic link itself, without following it.
  int LinkStatus(const std::string& path, PathStatus* status) override;
  int WorkingDirectory(std::string* path) override;
  int FreeSpace(const std::string& path, uint64_t* bytes) override;

  // Skips "." and "..". Entries that are links, or whose type is unknown, are followed to decide
  // whether they are directories.
  int ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) override;
};
