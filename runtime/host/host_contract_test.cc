// The contract of the host seam, run against both hosts: the real POSIX
// host and the in-memory host that the other tests run on. What the
// programs rely on is checked here once for both, so the two cannot drift.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/host/memory_host.h"
#include "runtime/host/posix_host.h"
#include "runtime/host/posix_terminal.h"

namespace {

namespace fs = std::filesystem;

// --- The file system and directory search ---

// A host file system rooted in a fresh directory, with ways to lay out
// files that do not go through the interface under test.
class FilesOnHost {
 public:
  virtual ~FilesOnHost() = default;
  virtual FileSystem& files() = 0;
  virtual DirectorySearch& directories() = 0;
  // The absolute host path of a name inside the fresh directory.
  virtual std::string Path(const std::string& name) const = 0;
  virtual void MakeFile(const std::string& name, const std::string& data) = 0;
  virtual void MakeDirectory(const std::string& name) = 0;
  // A symbolic link to target, a name relative to the link's directory.
  virtual void MakeSymbolicLink(const std::string& name, const std::string& target) = 0;
  // A file without write permission, and one (or a directory) with write
  // permission only.
  virtual void MakeReadOnly(const std::string& name) = 0;
  virtual void MakeWriteOnly(const std::string& name) = 0;
  virtual std::string Contents(const std::string& name) const = 0;
  // Makes the fresh directory the working directory.
  virtual void WorkInIt() = 0;
};

class PosixFilesOnHost final : public FilesOnHost {
 public:
  PosixFilesOnHost() {
    std::string pattern = (fs::temp_directory_path() / "host_contract_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~PosixFilesOnHost() override {
    if (!previous_.empty()) fs::current_path(previous_);
    fs::remove_all(root_);
  }
  FileSystem& files() override { return files_; }
  DirectorySearch& directories() override { return files_; }
  std::string Path(const std::string& name) const override { return root_ + "/" + name; }
  void MakeFile(const std::string& name, const std::string& data) override {
    std::ofstream(Path(name), std::ios::binary) << data;
  }
  void MakeDirectory(const std::string& name) override { fs::create_directory(Path(name)); }
  void MakeSymbolicLink(const std::string& name, const std::string& target) override {
    fs::create_symlink(target, Path(name));
  }
  void MakeReadOnly(const std::string& name) override {
    fs::permissions(Path(name), fs::perms::owner_read | fs::perms::group_read |
                                    fs::perms::others_read);
  }
  void MakeWriteOnly(const std::string& name) override {
    fs::permissions(Path(name), fs::is_directory(Path(name))
                                    ? fs::perms::owner_write | fs::perms::owner_exec
                                    : fs::perms::owner_write);
  }
  std::string Contents(const std::string& name) const override {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WorkInIt() override {
    previous_ = fs::current_path();
    fs::current_path(root_);
  }

 private:
  std::string root_;
  fs::path previous_;
  PosixFiles files_;
};

class MemoryFilesOnHost final : public FilesOnHost {
 public:
  MemoryFilesOnHost() { files_.AddDirectory("/scratch"); }
  FileSystem& files() override { return files_; }
  DirectorySearch& directories() override { return files_; }
  std::string Path(const std::string& name) const override { return "/scratch/" + name; }
  void MakeFile(const std::string& name, const std::string& data) override {
    files_.AddFile(Path(name), data);
  }
  void MakeDirectory(const std::string& name) override { files_.AddDirectory(Path(name)); }
  void MakeSymbolicLink(const std::string& name, const std::string& target) override {
    files_.AddSymbolicLink(Path(name), target);
  }
  void MakeReadOnly(const std::string& name) override { files_.MakeReadOnly(Path(name)); }
  void MakeWriteOnly(const std::string& name) override { files_.MakeWriteOnly(Path(name)); }
  std::string Contents(const std::string& name) const override {
    return files_.FileData(Path(name));
  }
  void WorkInIt() override { files_.workingDirectory = "/scratch"; }

 private:
  MemoryFiles files_;
};

template <typename T>
class FileSystemContract : public ::testing::Test {
 protected:
  T host;
  FileSystem& files() { return host.files(); }
  std::string Path(const std::string& name) const { return host.Path(name); }

  // Opens name, failing the test when the host refuses.
  int Open(const std::string& name, FileAccess access) {
    int handle = -1;
    EXPECT_EQ(0, files().OpenFile(Path(name), access, &handle)) << name;
    return handle;
  }
};

using Hosts = ::testing::Types<PosixFilesOnHost, MemoryFilesOnHost>;
class HostNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, PosixFilesOnHost> ? "Posix" : "Memory";
  }
};
TYPED_TEST_SUITE(FileSystemContract, Hosts, HostNames);

TYPED_TEST(FileSystemContract, StatTellsTheKindOfAPath) {
  this->host.MakeFile("file", "hello");
  this->host.MakeDirectory("dir");
  const struct {
    std::string name;
    PathKind kind;
    uint64_t size;
    int error;
  } cases[] = {
      {"file", PathKind::Regular, 5, 0},
      {"dir", PathKind::Directory, 0, 0},
      // A missing name is no error; one below a regular file is.
      {"missing", PathKind::Missing, 0, 0},
      {"file/below", PathKind::Missing, 0, ENOTDIR},
  };
  for (const auto& c : cases) {
    PathStatus status;
    EXPECT_EQ(c.error, this->files().StatPath(this->Path(c.name), &status)) << c.name;
    EXPECT_EQ(c.kind, status.kind) << c.name;
    if (c.kind == PathKind::Regular) {
      EXPECT_EQ(c.size, status.size) << c.name;
    }
  }
}

TYPED_TEST(FileSystemContract, OpeningRefusesWhatIsNoRegularFile) {
  this->host.MakeDirectory("dir");
  int handle = -1;
  EXPECT_EQ(ENOENT, this->files().OpenFile(this->Path("missing"), FileAccess::ReadOnly, &handle));
  EXPECT_EQ(ENOENT,
            this->files().OpenFile(this->Path("nodir/file"), FileAccess::ReadOnly, &handle));
  EXPECT_EQ(EISDIR, this->files().OpenFile(this->Path("dir"), FileAccess::ReadOnly, &handle));
}

TYPED_TEST(FileSystemContract, RelativePathsStartAtTheWorkingDirectory) {
  this->host.MakeFile("file", "abc");
  this->host.MakeDirectory("dir");
  this->host.MakeFile("dir/inner", "xyz");
  this->host.WorkInIt();
  const struct {
    std::string path;
    int openError;
    PathKind kind;
  } cases[] = {
      {"file", 0, PathKind::Regular},
      {"./dir//inner", 0, PathKind::Regular},
      {"dir/../file", 0, PathKind::Regular},
      {"dir", EISDIR, PathKind::Directory},
      {"missing", ENOENT, PathKind::Missing},
      {"missing/file", ENOENT, PathKind::Missing},
      {"file/below", ENOTDIR, PathKind::Missing},
      {"", ENOENT, PathKind::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int handle = -1;
    EXPECT_EQ(c.openError, this->files().OpenFile(c.path, FileAccess::ReadOnly, &handle));
    if (c.openError == 0) {
      char bytes[3];
      size_t done = 0;
      EXPECT_EQ(0, this->files().ReadFile(handle, 0, bytes, 3, &done));
      EXPECT_EQ(3u, done);
      EXPECT_EQ(0, this->files().CloseFile(handle));
    }
    PathStatus status;
    this->files().StatPath(c.path, &status);
    EXPECT_EQ(c.kind, status.kind);
  }
  ASSERT_EQ(0, this->files().CreateFile("dir/new"));
  EXPECT_EQ("", this->host.Contents("dir/new"));
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(0, this->host.directories().ReadDirectory("dir", &entries));
  EXPECT_EQ(2u, entries.size());
}

TYPED_TEST(FileSystemContract, CreateMakesAnEmptyFileOnlyOnce) {
  ASSERT_EQ(0, this->files().CreateFile(this->Path("new")));
  EXPECT_EQ("", this->host.Contents("new"));
  EXPECT_EQ(EEXIST, this->files().CreateFile(this->Path("new")));
  EXPECT_EQ(ENOENT, this->files().CreateFile(this->Path("nodir/new")));
}

TYPED_TEST(FileSystemContract, ReadsAndWritesAtOffsets) {
  this->host.MakeFile("file", "0123456789");
  int handle = this->Open("file", FileAccess::ReadWrite);
  char buffer[16] = {};
  size_t done = 99;
  // A read that runs over the end gets what is there, without an error.
  EXPECT_EQ(0, this->files().ReadFile(handle, 6, buffer, sizeof buffer, &done));
  EXPECT_EQ(4u, done);
  EXPECT_EQ("6789", std::string(buffer, done));
  EXPECT_EQ(0, this->files().ReadFile(handle, 10, buffer, 4, &done));
  EXPECT_EQ(0u, done);
  // A write past the end lengthens the file, with zeros in the gap.
  EXPECT_EQ(0, this->files().WriteFile(handle, 12, "ab", 2, &done));
  EXPECT_EQ(2u, done);
  EXPECT_EQ(0, this->files().WriteFile(handle, 0, "X", 1, &done));
  EXPECT_EQ(0, this->files().CloseFile(handle));
  EXPECT_EQ(std::string("X123456789\0\0ab", 14), this->host.Contents("file"));
}

TYPED_TEST(FileSystemContract, AccessLimitsTheTransfers) {
  this->host.MakeFile("file", "abc");
  char byte;
  size_t done = 0;
  int reader = this->Open("file", FileAccess::ReadOnly);
  EXPECT_NE(0, this->files().WriteFile(reader, 0, "x", 1, &done));
  EXPECT_EQ(0u, done);
  int writer = this->Open("file", FileAccess::WriteOnly);
  EXPECT_NE(0, this->files().ReadFile(writer, 0, &byte, 1, &done));
  EXPECT_EQ(0u, done);
  EXPECT_EQ(0, this->files().CloseFile(reader));
  EXPECT_EQ(0, this->files().CloseFile(writer));
  EXPECT_EQ("abc", this->host.Contents("file"));
}

TYPED_TEST(FileSystemContract, AClosedHandleIsGone) {
  this->host.MakeFile("file", "abc");
  int handle = this->Open("file", FileAccess::ReadOnly);
  ASSERT_EQ(0, this->files().CloseFile(handle));
  char byte;
  size_t done = 0;
  EXPECT_EQ(EBADF, this->files().ReadFile(handle, 0, &byte, 1, &done));
  EXPECT_EQ(EBADF, this->files().SyncFile(handle));
  EXPECT_EQ(EBADF, this->files().CloseFile(handle));
}

// LinkStatus tells what a name is itself, StatPath what it leads to; both
// tell whether the user may write it, where a file without a write
// permission bit counts as read-only also for the superuser.
TYPED_TEST(FileSystemContract, LinkStatusSeesTheLinkAndStatFollowsIt) {
  this->host.MakeFile("file", "hello");
  this->host.MakeFile("ro", "fixed");
  this->host.MakeReadOnly("ro");
  this->host.MakeFile("wo", "hidden");
  this->host.MakeWriteOnly("wo");
  this->host.MakeDirectory("dir");
  this->host.MakeSymbolicLink("to-file", "file");
  this->host.MakeSymbolicLink("to-ro", "ro");
  this->host.MakeSymbolicLink("to-dir", "dir");
  this->host.MakeSymbolicLink("dangling", "missing");
  const struct {
    std::string name;
    PathKind itself;
    PathKind followed;
    bool writable;  // followed
  } cases[] = {
      {"file", PathKind::Regular, PathKind::Regular, true},
      {"ro", PathKind::Regular, PathKind::Regular, false},
      {"wo", PathKind::Regular, PathKind::Regular, true},
      {"to-file", PathKind::SymbolicLink, PathKind::Regular, true},
      {"to-ro", PathKind::SymbolicLink, PathKind::Regular, false},
      {"to-dir", PathKind::SymbolicLink, PathKind::Directory, true},
      {"dangling", PathKind::SymbolicLink, PathKind::Missing, false},
      {"missing", PathKind::Missing, PathKind::Missing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathStatus itself;
    PathStatus followed;
    EXPECT_EQ(0, this->files().LinkStatus(this->Path(c.name), &itself));
    EXPECT_EQ(0, this->files().StatPath(this->Path(c.name), &followed));
    EXPECT_EQ(c.itself, itself.kind);
    EXPECT_EQ(c.followed, followed.kind);
    EXPECT_EQ(c.writable, followed.writable);
    if (c.itself != PathKind::SymbolicLink) {
      EXPECT_EQ(c.writable, itself.writable);
    }
  }
  PathStatus status;
  EXPECT_EQ(ENOTDIR, this->files().LinkStatus(this->Path("file/below"), &status));
  // Opening follows a link.
  EXPECT_EQ("hello", this->host.Contents("to-file"));
}

TYPED_TEST(FileSystemContract, TemporaryFilesAreNewEachTimeAndOpenForReadingAndWriting) {
  const std::string prefix = this->Path(".T.");
  std::string first, second;
  int a = -1, b = -1;
  ASSERT_EQ(0, this->files().CreateTemporaryFile(prefix, &first, &a));
  ASSERT_EQ(0, this->files().CreateTemporaryFile(prefix, &second, &b));
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(prefix, path.substr(0, prefix.size()));
    EXPECT_GT(path.size(), prefix.size());
    EXPECT_EQ(std::string::npos, path.find('/', prefix.size()));
  }
  size_t done = 0;
  char buffer[4] = {};
  EXPECT_EQ(0, this->files().WriteFile(a, 0, "abc", 3, &done));
  EXPECT_EQ(0, this->files().ReadFile(a, 1, buffer, sizeof buffer, &done));
  EXPECT_EQ("bc", std::string(buffer, done));
  EXPECT_EQ(0, this->files().SyncFile(a));
  EXPECT_EQ(0, this->files().CloseFile(a));
  EXPECT_EQ(0, this->files().CloseFile(b));
  PathStatus status;
  ASSERT_EQ(0, this->files().LinkStatus(second, &status));
  EXPECT_EQ(PathKind::Regular, status.kind);
  EXPECT_EQ(0u, status.size);
  EXPECT_EQ(ENOENT, this->files().CreateTemporaryFile(this->Path("nodir/.T."), &first, &a));
}

// A rename replaces whatever has the new name, a symbolic link included,
// whose target it never touches; a removal takes a name and nothing else.
TYPED_TEST(FileSystemContract, RenameAndRemoveChangeNamesOnly) {
  this->host.MakeFile("new", "new");
  this->host.MakeFile("old", "old");
  this->host.MakeFile("victim", "victim");
  this->host.MakeSymbolicLink("link", "victim");
  this->host.MakeDirectory("dir");
  FileSystem& files = this->files();
  EXPECT_EQ(0, files.RenamePath(this->Path("new"), this->Path("old")));
  EXPECT_EQ("new", this->host.Contents("old"));
  PathStatus status;
  files.LinkStatus(this->Path("new"), &status);
  EXPECT_EQ(PathKind::Missing, status.kind);

  EXPECT_EQ(0, files.RenamePath(this->Path("old"), this->Path("link")));
  files.LinkStatus(this->Path("link"), &status);
  EXPECT_EQ(PathKind::Regular, status.kind);
  EXPECT_EQ("new", this->host.Contents("link"));
  EXPECT_EQ("victim", this->host.Contents("victim"));

  EXPECT_EQ(ENOENT, files.RenamePath(this->Path("old"), this->Path("other")));
  EXPECT_EQ(EISDIR, files.RenamePath(this->Path("link"), this->Path("dir")));

  this->host.MakeSymbolicLink("link2", "victim");
  EXPECT_EQ(0, files.RemoveFile(this->Path("link2")));
  files.LinkStatus(this->Path("link2"), &status);
  EXPECT_EQ(PathKind::Missing, status.kind);
  EXPECT_EQ("victim", this->host.Contents("victim"));
  EXPECT_EQ(0, files.RemoveFile(this->Path("victim")));
  EXPECT_EQ(ENOENT, files.RemoveFile(this->Path("victim")));

  EXPECT_EQ(0, files.SyncDirectory(this->Path("")));
  EXPECT_EQ(ENOENT, files.SyncDirectory(this->Path("missing")));
}

// The replacing write as a program makes it with a name relative to the
// working directory: a temporary file beside the sheet, written, renamed
// over the sheet; and a temporary file given up is removed.
TYPED_TEST(FileSystemContract, RelativeNamesReplaceAFileInTheWorkingDirectory) {
  this->host.MakeFile("SHEET", "old");
  this->host.WorkInIt();
  FileSystem& files = this->files();
  std::string kept, dropped;
  int a = -1, b = -1;
  ASSERT_EQ(0, files.CreateTemporaryFile(".SHEET.", &kept, &a));
  ASSERT_EQ(0, files.CreateTemporaryFile(".SHEET.", &dropped, &b));
  EXPECT_EQ(".SHEET.", kept.substr(0, 7));
  size_t done = 0;
  EXPECT_EQ(0, files.WriteFile(a, 0, "new", 3, &done));
  EXPECT_EQ(0, files.CloseFile(a));
  EXPECT_EQ(0, files.CloseFile(b));
  EXPECT_EQ(0, files.RenamePath(kept, "SHEET"));
  EXPECT_EQ(0, files.RemoveFile(dropped));
  EXPECT_EQ("new", this->host.Contents("SHEET"));
  PathStatus status;
  for (const std::string& gone : {kept, dropped}) {
    files.LinkStatus(this->Path(gone), &status);
    EXPECT_EQ(PathKind::Missing, status.kind) << gone;
  }
}

TYPED_TEST(FileSystemContract, WorkingDirectoryAndFreeSpace) {
  std::string cwd;
  ASSERT_EQ(0, this->files().WorkingDirectory(&cwd));
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ('/', cwd.front());
  uint64_t bytes = 0;
  EXPECT_EQ(0, this->files().FreeSpace(this->Path(""), &bytes));
}

TYPED_TEST(FileSystemContract, DirectorySearchListsEveryEntryButDotAndDotDot) {
  this->host.MakeFile("b.wks", "");
  this->host.MakeFile("A.WK1", "");
  this->host.MakeFile(".hidden", "");
  this->host.MakeDirectory("sub");
  this->host.MakeFile("sub/inner", "");
  std::vector<DirectoryEntry> entries = {{"stale", false}};
  ASSERT_EQ(0, this->host.directories().ReadDirectory(this->Path(""), &entries));
  // The order is the host's own; only the set of entries is promised.
  std::set<std::pair<std::string, bool>> found;
  for (const DirectoryEntry& e : entries) found.insert({e.name, e.isDirectory});
  EXPECT_EQ((std::set<std::pair<std::string, bool>>{
                {"b.wks", false}, {"A.WK1", false}, {".hidden", false}, {"sub", true}}),
            found);
  EXPECT_EQ(4u, entries.size());
  EXPECT_EQ(ENOENT, this->host.directories().ReadDirectory(this->Path("missing"), &entries));
  EXPECT_EQ(ENOTDIR, this->host.directories().ReadDirectory(this->Path("b.wks"), &entries));
}

// Real directories keep their entries in an order of their own (by hash or
// by age), so code that needs an order must sort; the in-memory host does
// not sort for it either.
TEST(MemoryDirectorySearch, GivesEntriesInAScrambledOrder) {
  MemoryFiles files;
  std::vector<std::string> names;
  for (char c = 'a'; c <= 'z'; ++c) {
    names.push_back(std::string(1, c) + ".wks");
    files.AddFile("/work/" + names.back(), "");
  }
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(0, files.ReadDirectory("/work", &entries));
  std::vector<std::string> listed;
  for (const DirectoryEntry& e : entries) listed.push_back(e.name);
  EXPECT_FALSE(std::is_sorted(listed.begin(), listed.end()));
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(names, listed);
}

// --- Standard output and standard error ---

// Standard output and standard error that the test reads afterwards, and a
// standard output that can be made to fail the way a host's does.
class StreamsOnHost {
 public:
  virtual ~StreamsOnHost() = default;
  virtual StandardStreams& streams() = 0;
  // Standard output fails from now on: with ENOSPC (a full device) or EPIPE
  // (a pipe whose reader has gone).
  virtual void FailOutput(int error) = 0;
  // Ends the writing; then what each handle received.
  virtual void Finish() = 0;
  virtual std::string Output() = 0;
  virtual std::string Error() = 0;
};

// The process's own standard output and error, each turned into a file for
// the test (and given back to the test runner by Finish); /dev/full and a
// pipe without a reader make output fail for real.
class PosixStreamsOnHost final : public StreamsOnHost {
 public:
  PosixStreamsOnHost() {
    // Writes to a pipe whose reader has gone fail instead of ending the
    // process: the host's signal handling.
    process_.InstallSignalHandlers();
    std::fflush(stdout);
    std::fflush(stderr);
    savedOutput_ = dup(STDOUT_FILENO);
    savedError_ = dup(STDERR_FILENO);
    output_ = std::tmpfile();
    error_ = std::tmpfile();
    if (savedOutput_ < 0 || savedError_ < 0 || !output_ || !error_) std::abort();
    dup2(fileno(output_), STDOUT_FILENO);
    dup2(fileno(error_), STDERR_FILENO);
  }
  ~PosixStreamsOnHost() override {
    Finish();
    std::fclose(output_);
    std::fclose(error_);
  }
  StandardStreams& streams() override { return streams_; }
  void FailOutput(int error) override {
    int fd = -1;
    if (error == ENOSPC) {
      fd = open("/dev/full", O_WRONLY);
    } else if (error == EPIPE) {
      int ends[2];
      if (pipe(ends) != 0) std::abort();
      close(ends[0]);
      fd = ends[1];
    }
    if (fd < 0) std::abort();
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  void Finish() override {
    if (savedOutput_ < 0) return;
    dup2(savedOutput_, STDOUT_FILENO);
    dup2(savedError_, STDERR_FILENO);
    close(savedOutput_);
    close(savedError_);
    savedOutput_ = savedError_ = -1;
  }
  std::string Output() override { return Contents(output_); }
  std::string Error() override { return Contents(error_); }

 private:
  static std::string Contents(std::FILE* file) {
    std::string bytes;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    return bytes;
  }

  PosixProcess process_;
  PosixStreams streams_{-1};
  int savedOutput_ = -1;
  int savedError_ = -1;
  std::FILE* output_ = nullptr;
  std::FILE* error_ = nullptr;
};

class MemoryStreamsOnHost final : public StreamsOnHost {
 public:
  StandardStreams& streams() override { return host_.streams; }
  void FailOutput(int error) override { host_.streams.outputError = error; }
  void Finish() override {}
  std::string Output() override { return host_.streams.output; }
  std::string Error() override { return host_.streams.errorOutput; }

 private:
  MemoryHost host_;
};

template <typename T>
class StreamsContract : public ::testing::Test {
 protected:
  T host;
  StandardStreams& streams() { return host.streams(); }
};

using Streams = ::testing::Types<PosixStreamsOnHost, MemoryStreamsOnHost>;
class StreamsNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, PosixStreamsOnHost> ? "Posix" : "Memory";
  }
};
TYPED_TEST_SUITE(StreamsContract, Streams, StreamsNames);

TYPED_TEST(StreamsContract, OutputAndErrorTakeTheirBytesWhole) {
  const std::string bytes = "Name: \r\n" + std::string(100000, 'x');
  const int output = this->streams().WriteOutput(bytes);
  const int error = this->streams().WriteError("\r\nDisk full\r\n");
  this->host.Finish();
  EXPECT_EQ(0, output);
  EXPECT_EQ(0, error);
  EXPECT_EQ(bytes, this->host.Output());
  EXPECT_EQ("\r\nDisk full\r\n", this->host.Error());
}

// A failed write to standard output gives the host's error, every time, and
// leaves standard error working. (Checked after Finish: until then a
// failure's message would go into the captured output.)
TYPED_TEST(StreamsContract, AFailedOutputGivesTheHostError) {
  const int failures[] = {ENOSPC, EPIPE};
  int results[2][3];
  for (int i = 0; i < 2; ++i) {
    this->host.FailOutput(failures[i]);
    results[i][0] = this->streams().WriteOutput("abc");
    results[i][1] = this->streams().WriteOutput("d");
    results[i][2] = this->streams().WriteError("report");
  }
  this->host.Finish();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failures[i], results[i][0]);
    EXPECT_EQ(failures[i], results[i][1]);
    EXPECT_EQ(0, results[i][2]);
  }
  EXPECT_EQ("", this->host.Output());
  EXPECT_EQ("reportreport", this->host.Error());
}

// --- The terminal ---

// A terminal with a keyboard that the test types on.
class TerminalOnHost {
 public:
  virtual ~TerminalOnHost() = default;
  virtual Terminal& terminal() = 0;
  virtual Process& process() = 0;
  virtual void Type(const std::string& bytes) = 0;
  // What the terminal received from the program so far.
  virtual std::string Received() = 0;
  virtual void SetSize(int columns, int rows) = 0;
  // Whether the terminal is in the mode it was in before raw mode.
  virtual bool InStartMode() = 0;
  virtual bool InRawMode() = 0;
  // A user break (SIGINT) arrives.
  virtual void Break() = 0;
  // The window takes a new size (SIGWINCH), or the process is continued
  // after a stop (SIGCONT).
  virtual void Resize(int columns, int rows) = 0;
  virtual void Continue() = 0;
  // The terminal as the type that TERM names (null: TERM unset).
  virtual void NameType(const char* type) = 0;
};

// A pseudo-terminal: the program's side is a PosixTerminal on the slave.
class PosixTerminalOnHost final : public TerminalOnHost {
 public:
  PosixTerminalOnHost() {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
    tcgetattr(slave, &start_);
    slave_ = slave;
    terminal_ = std::make_unique<PosixTerminal>(dup(slave), "xterm-256color");
    process_.InstallSignalHandlers();
    terminal_->TakeEvents();  // none left from another test
  }
  ~PosixTerminalOnHost() override {
    terminal_.reset();
    close(slave_);
    close(master_);
  }
  Terminal& terminal() override { return *terminal_; }
  Process& process() override { return process_; }
  void Type(const std::string& bytes) override {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
  }
  std::string Received() override {
    std::string bytes;
    char buffer[256];
    for (;;) {
      pollfd ready = {master_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) break;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  void SetSize(int columns, int rows) override {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  bool InStartMode() override {
    termios now;
    tcgetattr(terminal_->fd(), &now);
    return now.c_lflag == start_.c_lflag && now.c_iflag == start_.c_iflag &&
           now.c_oflag == start_.c_oflag;
  }
  bool InRawMode() override {
    termios now;
    tcgetattr(terminal_->fd(), &now);
    return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
  }
  void Break() override { raise(SIGINT); }
  void Resize(int columns, int rows) override {
    SetSize(columns, rows);
    raise(SIGWINCH);
  }
  void Continue() override { raise(SIGCONT); }
  void NameType(const char* type) override {
    terminal_ = std::make_unique<PosixTerminal>(dup(slave_), type);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios start_{};
  std::unique_ptr<PosixTerminal> terminal_;
  PosixProcess process_;
};

class MemoryTerminalOnHost final : public TerminalOnHost {
 public:
  Terminal& terminal() override { return host_.terminal; }
  Process& process() override { return host_.process; }
  void Type(const std::string& bytes) override { host_.terminal.TypeKeys(bytes); }
  std::string Received() override { return std::exchange(host_.terminal.output, {}); }
  void SetSize(int columns, int rows) override { host_.terminal.size = {columns, rows}; }
  bool InStartMode() override { return !host_.terminal.rawMode; }
  bool InRawMode() override { return host_.terminal.rawMode; }
  void Break() override { host_.process.RaiseBreak(); }
  void Resize(int columns, int rows) override { host_.terminal.Resize({columns, rows}); }
  void Continue() override { host_.terminal.Continue(); }
  // The in-memory terminal is told what the one rule says of the type; the
  // POSIX one reads the type itself.
  void NameType(const char* type) override {
    host_.terminal.addressesCursor = TerminalTypeAddressesCursor(type);
  }

 private:
  MemoryHost host_;
};

template <typename T>
class TerminalContract : public ::testing::Test {
 protected:
  T host;
  Terminal& terminal() { return host.terminal(); }
};

using Terminals = ::testing::Types<PosixTerminalOnHost, MemoryTerminalOnHost>;
class TerminalNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, PosixTerminalOnHost> ? "Posix" : "Memory";
  }
};
TYPED_TEST_SUITE(TerminalContract, Terminals, TerminalNames);

TYPED_TEST(TerminalContract, ReadsTypedBytesAndTimesOutWithoutThem) {
  ASSERT_TRUE(this->terminal().Exists());
  this->terminal().EnterRawMode();
  EXPECT_EQ(kTimedOut, this->terminal().ReadByte(0));
  EXPECT_EQ(kTimedOut, this->terminal().ReadByte(20));
  this->host.Type("a\x1b");
  EXPECT_EQ('a', this->terminal().ReadByte(kWaitForever));
  EXPECT_EQ(0x1b, this->terminal().ReadByte(0));
  EXPECT_EQ(kTimedOut, this->terminal().ReadByte(0));
  this->terminal().RestoreMode();
}

TYPED_TEST(TerminalContract, WritesReachTheTerminalWhole) {
  std::string bytes = "\x1b[1;1H" + std::string(3000, 'x');
  this->terminal().Write(bytes);
  EXPECT_EQ(bytes, this->host.Received());
}

TYPED_TEST(TerminalContract, ReportsItsSize) {
  this->host.SetSize(100, 30);
  TerminalSize size = this->terminal().Size();
  EXPECT_EQ(100, size.columns);
  EXPECT_EQ(30, size.rows);
}

TYPED_TEST(TerminalContract, OnlyADumbTerminalDoesNotAddressTheCursor) {
  const struct {
    const char* type;
    bool addresses;
  } cases[] = {
      {"xterm-256color", true}, {"linux", true}, {"vt100", true}, {"screen", true},
      {"dumb", false},          {"", false},     {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type ? c.type : "unset");
    this->host.NameType(c.type);
    EXPECT_EQ(c.addresses, this->terminal().AddressesCursor());
  }
}

TYPED_TEST(TerminalContract, RawModeIsRestoredAsOftenAsAsked) {
  this->terminal().EnterRawMode();
  EXPECT_TRUE(this->host.InRawMode());
  this->terminal().RestoreMode();
  EXPECT_TRUE(this->host.InStartMode());
  this->terminal().RestoreMode();
  EXPECT_TRUE(this->host.InStartMode());
}

TYPED_TEST(TerminalContract, ABreakInterruptsTheWaitAndIsTakenOnce) {
  this->terminal().EnterRawMode();
  EXPECT_FALSE(this->host.process().TakeBreak());
  this->host.Break();
  EXPECT_EQ(kInterrupted, this->terminal().ReadByte(kWaitForever));
  // The break stays pending until it is taken.
  EXPECT_EQ(kInterrupted, this->terminal().ReadByte(0));
  EXPECT_TRUE(this->host.process().TakeBreak());
  EXPECT_FALSE(this->host.process().TakeBreak());
  this->host.Type("k");
  EXPECT_EQ('k', this->terminal().ReadByte(kWaitForever));
  this->terminal().RestoreMode();
}

TYPED_TEST(TerminalContract, TerminalEventsEndOnlyAWaitWithoutATimeout) {
  Terminal& terminal = this->terminal();
  terminal.EnterRawMode();
  EXPECT_FALSE(terminal.TakeEvents().Any());
  this->host.Resize(100, 30);
  // A short wait (the rest of an escape sequence) runs on.
  EXPECT_EQ(kTimedOut, terminal.ReadByte(20));
  EXPECT_EQ(kInterrupted, terminal.ReadByte(kWaitForever));
  // The event stays pending until it is taken, once; typed bytes come first.
  this->host.Type("k");
  EXPECT_EQ('k', terminal.ReadByte(kWaitForever));
  EXPECT_EQ(kInterrupted, terminal.ReadByte(kWaitForever));
  TerminalEvents events = terminal.TakeEvents();
  EXPECT_TRUE(events.resized);
  EXPECT_FALSE(events.continued);
  EXPECT_EQ(100, terminal.Size().columns);
  EXPECT_EQ(30, terminal.Size().rows);
  EXPECT_FALSE(terminal.TakeEvents().Any());
  this->host.Continue();
  EXPECT_EQ(kInterrupted, terminal.ReadByte(kWaitForever));
  EXPECT_TRUE(terminal.TakeEvents().continued);
  // Taken, they no longer end a wait.
  this->host.Type("z");
  EXPECT_EQ('z', terminal.ReadByte(kWaitForever));
  terminal.RestoreMode();
}

}  // namespace
