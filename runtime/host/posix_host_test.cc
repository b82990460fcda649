/*
 * Tests the real host against the operating system. PosixFiles works on a scratch directory that
 * holds a regular file, a directory, a link to that directory, a FIFO and a socket. Standard
 * output is checked by a forked child writing into a non-blocking pipe. The terminal's handling of
 * SIGCONT and SIGWINCH is checked on a pseudo-terminal pair, with real signals raised at the test
 * process.
 */
#include "runtime/host/posix_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A scratch directory holding one of each kind of entry.
class PosixFilesTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX with a unique directory name, so parallel runs never share
  // entries.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "posix_files_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/file.wks") << "hello";
    fs::create_directory(dir_ + "/sub");
    fs::create_directory_symlink(dir_ + "/sub", dir_ + "/link");
    // No process reads the FIFO, so opening it for writing gives ENXIO with O_NONBLOCK and would
    // hang without it.
    ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socketPath = dir_ + "/sock";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket entry in the directory. The descriptor stays open until TearDown.
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    if (socket_ >= 0) close(socket_);
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  PosixFiles files;
  std::string dir_;
  int socket_ = -1;
};

TEST_F(PosixFilesTest, StatPathKinds) {
  const struct {
    const char* name;
    PathKind kind;
    int error;
  } cases[] = {
      {"file.wks", PathKind::Regular, 0},     {"sub", PathKind::Directory, 0},
      {"link", PathKind::Directory, 0},       {"fifo", PathKind::Other, 0},
      {"sock", PathKind::Other, 0},           {"missing", PathKind::Missing, 0},
      {"file.wks/x", PathKind::Missing, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PathStatus status;
    EXPECT_EQ(files.StatPath(Path(c.name), &status), c.error);
    EXPECT_EQ(status.kind, c.kind);
  }
  PathStatus status;
  files.StatPath(Path("file.wks"), &status);
  // Five is the length of "hello".
  EXPECT_EQ(status.size, 5u);
}

// Directories and FIFOs are refused after fstat when the open succeeds, and by the ENXIO check
// when it fails. The socket always fails the open.
TEST_F(PosixFilesTest, OnlyRegularFilesOpenAndNothingBlocks) {
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"file.wks", 0},
      {"sub", EISDIR},
      {"fifo", kNotRegularFile},
      {"sock", kNotRegularFile},
      {"missing", ENOENT},
  };
  for (const auto& c : cases) {
    for (FileAccess access : {FileAccess::ReadWrite, FileAccess::WriteOnly, FileAccess::ReadOnly}) {
      SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(static_cast<int>(access)));
      int handle = -1;
      EXPECT_EQ(files.OpenFile(Path(c.name), access, &handle), c.error);
      if (c.error == 0) {
        EXPECT_EQ(files.CloseFile(handle), 0);
      }
    }
  }
}

TEST_F(PosixFilesTest, CreateReadAndWrite) {
  EXPECT_EQ(files.CreateFile(Path("file.wks")), EEXIST);
  EXPECT_EQ(files.CreateFile(Path("sub")), EEXIST);
  EXPECT_EQ(files.CreateFile(Path("missing/new")), ENOENT);
  ASSERT_EQ(files.CreateFile(Path("new.wks")), 0);
  PathStatus status;
  files.StatPath(Path("new.wks"), &status);
  EXPECT_EQ(status.kind, PathKind::Regular);
  EXPECT_EQ(status.size, 0u);

  int handle = -1;
  ASSERT_EQ(files.OpenFile(Path("new.wks"), FileAccess::ReadWrite, &handle), 0);
  size_t done = 0;
  // Writing at offset 2 of an empty file leaves offsets 0 and 1 as zero bytes.
  EXPECT_EQ(files.WriteFile(handle, 2, "abc", 3, &done), 0);
  EXPECT_EQ(done, 3u);
  char buffer[8] = {};
  // The read asks for eight bytes from offset 1, but the file ends at 5, so done is 4: "\0abc".
  EXPECT_EQ(files.ReadFile(handle, 1, buffer, sizeof buffer, &done), 0);
  EXPECT_EQ(std::string(buffer, done), std::string("\0abc", 4));
  EXPECT_EQ(files.CloseFile(handle), 0);
}

// A temporary file gets the permissions of any new file: 0666 less the
// umask, not the owner-only mode of the usual temporary-file calls.
TEST_F(PosixFilesTest, TemporaryFilesGetTheUsualPermissions) {
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    mode_t saved = umask(mask);
    std::string path;
    int handle = -1;
    int e = files.CreateTemporaryFile(Path(".t."), &path, &handle);
    // The umask is put back before any assertion can end the test, so later cases and tests see
    // the old mask.
    umask(saved);
    ASSERT_EQ(e, 0);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    // For example, mask 027 gives mode 0640.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(files.CloseFile(handle), 0);
    EXPECT_EQ(files.RemoveFile(path), 0);
  }
}

// Without a write permission bit a file is read-only for every user, the
// superuser included, whom the kernel would let write it.
TEST_F(PosixFilesTest, AFileWithoutAWriteBitIsNotWritable) {
  const struct {
    mode_t mode;
    bool writable;
  } cases[] = {{0644, true}, {0600, true}, {0444, false}, {0400, false}, {0000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(Path("file.wks").c_str(), c.mode), 0);
    PathStatus status;
    ASSERT_EQ(files.LinkStatus(Path("file.wks"), &status), 0);
    EXPECT_EQ(status.writable, c.writable);
  }
}

TEST_F(PosixFilesTest, ReadDirectoryListsEntriesWithoutDotAndDotDot) {
  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(files.ReadDirectory(dir_, &entries), 0);
  std::vector<std::pair<std::string, bool>> got;
  for (const DirectoryEntry& e : entries) got.emplace_back(e.name, e.isDirectory);
  std::sort(got.begin(), got.end());
  // "link" counts as a directory because its entry is followed to the directory it points at.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{{"fifo", false},
                                                           {"file.wks", false},
                                                           {"link", true},
                                                           {"sock", false},
                                                           {"sub", true}}));
  EXPECT_EQ(files.ReadDirectory(Path("missing"), &entries), ENOENT);
  EXPECT_EQ(files.ReadDirectory(Path("file.wks"), &entries), ENOTDIR);
}

// The real host's standard output when whoever shares it left it in
// non-blocking mode: a slow reader makes writes wait, never drop bytes.
TEST(PosixStandardOutput, NonBlockingPipeWithASlowReaderLosesNothing) {
  // One megabyte is far more than a pipe holds, so the writer must keep meeting a full pipe.
  constexpr size_t kSize = 1 << 20;
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // The flag is set before the host is built, as if another process sharing the handle had set
    // it.
    fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
    PosixHost host;
    // The exit status carries WriteOutput's result, so 0 means every byte went out.
    _exit(host.streams.WriteOutput(std::string(kSize, 'x')));
  }
  close(pipeFds[1]);
  size_t total = 0;
  char buffer[4096];
  for (int reads = 0;; ++reads) {
    // Sleeping one millisecond every sixteen reads keeps the reader slower than the writer.
    if (reads % 16 == 0) usleep(1000);
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    // read returns 0 once the child has exited and the last write end is closed.
    if (n <= 0) break;
    total += static_cast<size_t>(n);
  }
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(kSize, total);
}

// A continue after a stop (SIGCONT, also after a SIGSTOP that the program
// never saw) takes raw mode again, whatever mode the shell left meanwhile,
// and leaves the mode alone when the program had given it back; a resize
// (SIGWINCH) is an event with the new size.
TEST(PosixTerminalSignals, ContinueTakesRawModeAgainAndResizeIsAnEvent) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  termios cooked;
  ASSERT_EQ(0, tcgetattr(slave, &cooked));
  // Reads the pair's settings through the master and checks that line editing, echo and signal
  // keys are all off.
  auto raw = [&] {
    termios now;
    tcgetattr(master, &now);
    return (now.c_lflag & (ICANON | ECHO | ISIG)) == 0;
  };
  {
    PosixTerminal terminal(slave, "xterm-256color");
    PosixProcess process;
    process.InstallSignalHandlers();
    // Draining events first leaves only what this test causes.
    terminal.TakeEvents();
    terminal.EnterRawMode();
    ASSERT_TRUE(raw());
    tcsetattr(slave, TCSANOW, &cooked);  // what a shell does while the job is stopped
    raise(SIGCONT);
    EXPECT_TRUE(raw());
    // The continue ends a waiting read with kInterrupted.
    EXPECT_EQ(kInterrupted, terminal.ReadByte(kWaitForever));
    TerminalEvents events = terminal.TakeEvents();
    EXPECT_TRUE(events.continued);
    EXPECT_FALSE(events.resized);

    // After the mode is given back, a continue leaves the cooked mode alone but is still reported.
    terminal.RestoreMode();
    raise(SIGCONT);
    EXPECT_FALSE(raw());
    EXPECT_TRUE(terminal.TakeEvents().continued);

    winsize size{};
    size.ws_col = 90;
    size.ws_row = 12;
    // The new size is set on the pair before the signal, so Size reads 90 columns by 12 rows.
    ioctl(master, TIOCSWINSZ, &size);
    raise(SIGWINCH);
    EXPECT_TRUE(terminal.TakeEvents().resized);
    EXPECT_EQ(90, terminal.Size().columns);
    EXPECT_EQ(12, terminal.Size().rows);
  }
  // The terminal is destroyed at the end of the block, before the master side is closed.
  close(master);
}

// Signals that keep arriving during a short wait (a window being dragged
// to a new size) do not stretch it: it ends when its time is up.
TEST(PosixTerminalSignals, SignalsDoNotLengthenAWaitWithATimeout) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, openpty(&master, &slave, nullptr, nullptr, nullptr));
  {
    PosixTerminal terminal(slave, "xterm-256color");
    PosixProcess().InstallSignalHandlers();
    std::atomic<bool> waiting{true};
    // Sends SIGWINCH every 5 ms, up to 200 times, while the read waits. A wait that restarted its
    // timeout at each signal would not end until they stopped.
    std::thread resizes([&] {
      for (int i = 0; i < 200 && waiting; ++i) {
        kill(getpid(), SIGWINCH);
        usleep(5000);
      }
    });
    auto start = std::chrono::steady_clock::now();
    int result = terminal.ReadByte(100);
    auto waited = std::chrono::steady_clock::now() - start;
    waiting = false;
    resizes.join();
    EXPECT_EQ(kTimedOut, result);
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    // 600 ms leaves room for a loaded machine but is well below the second that the signals could
    // last.
    EXPECT_LT(waited, std::chrono::milliseconds(600));
    // Drains the resize events that the signals left behind.
    terminal.TakeEvents();
  }
  close(master);
}

}  // namespace
