#include "runtime/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// State the signal handlers need; they may only touch what is safe there.
volatile sig_atomic_t breakPending = 0;
int wakePipe[2] = {-1, -1};
int signalTtyFd = -1;
volatile sig_atomic_t signalRawMode = 0;
volatile sig_atomic_t consoleWritten = 0;
termios signalSavedMode{};

// Shows the cursor with the terminal's default shape again: what the end of
// a run leaves behind. CAN first abandons any sequence cut off by a signal.
constexpr char kRestoreSequence[] = "\x18\x1b[0 q\x1b[?25h";

void OnBreak(int) {
  int saved = errno;
  breakPending = 1;
  if (wakePipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(wakePipe[1], &b, 1);
  }
  errno = saved;
}

void OnEndSignal(int signalNumber) {
  if (signalTtyFd >= 0) {
    if (signalRawMode) tcsetattr(signalTtyFd, TCSANOW, &signalSavedMode);
    if (consoleWritten) {
      [[maybe_unused]] ssize_t n =
          write(signalTtyFd, kRestoreSequence, sizeof kRestoreSequence - 1);
    }
  }
  _exit(128 + signalNumber);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A handle that whoever shares it left in non-blocking mode: wait
        // until it takes more. A reader that has gone makes the next write
        // fail for good.
        pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Whether fd is the controlling terminal. /dev/tty is a device of its own,
// so comparing device numbers with it tells nothing; tcgetpgrp succeeds only
// on the process's controlling terminal.
bool IsConsole(int fd, int ttyFd) { return ttyFd >= 0 && isatty(fd) && tcgetpgrp(fd) != -1; }

// A standard handle that the caller closed (`tabscan <&-`) would be taken by
// the next file the program opens: the terminal or the wake pipe would become
// standard input or output, and reading a pipe of its own would wait for
// ever. A closed handle is /dev/null instead: standard input that is empty,
// standard output that takes everything.
void OpenClosedStandardHandles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd, since those below it are open.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) close(opened);
  }
}

}  // namespace

PosixPlatform::PosixPlatform() {
  OpenClosedStandardHandles();
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  ttyFd_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  stdinIsConsole_ = IsConsole(STDIN_FILENO, ttyFd_);
  stdoutIsConsole_ = IsConsole(STDOUT_FILENO, ttyFd_);
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  signalTtyFd = ttyFd_;
}

PosixPlatform::~PosixPlatform() {
  RestoreMode();
  if (ttyFd_ >= 0) close(ttyFd_);
}

TerminalSize PosixPlatform::ConsoleSize() {
  winsize ws{};
  if (ttyFd_ < 0 || ioctl(ttyFd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

void PosixPlatform::EnterRawMode() {
  if (ttyFd_ < 0 || rawMode_) return;
  if (tcgetattr(ttyFd_, &savedMode_) != 0) return;
  termios raw = savedMode_;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  signalSavedMode = savedMode_;
  signalRawMode = 1;
  if (tcsetattr(ttyFd_, TCSANOW, &raw) != 0) {
    signalRawMode = 0;
    return;
  }
  rawMode_ = true;
}

void PosixPlatform::RestoreMode() {
  if (!rawMode_) return;
  tcsetattr(ttyFd_, TCSANOW, &savedMode_);
  rawMode_ = false;
  signalRawMode = 0;
}

void PosixPlatform::WriteConsole(std::string_view bytes) {
  if (ttyFd_ < 0 || bytes.empty()) return;
  consoleWritten = 1;
  WriteAll(ttyFd_, bytes);
}

int PosixPlatform::WaitReadable(int fd, int timeoutMs) {
  if (breakPending) return kInterrupted;
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  nfds_t count = wakePipe[0] >= 0 ? 2 : 1;
  for (;;) {
    int n = poll(fds, count, timeoutMs);
    if (breakPending) {
      char drain[16];
      while (wakePipe[0] >= 0 && read(wakePipe[0], drain, sizeof drain) > 0) {
      }
      return kInterrupted;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kTimedOut;
    if (fds[0].revents != 0) return 1;
    if (count == 2 && fds[1].revents != 0) {
      // A wake byte left from a break that was already taken.
      char drain[16];
      while (read(wakePipe[0], drain, sizeof drain) > 0) {
      }
    }
  }
}

int PosixPlatform::ReadConsoleByte(int timeoutMs) {
  if (ttyFd_ < 0) return kEndOfInput;
  for (;;) {
    int ready = WaitReadable(ttyFd_, timeoutMs);
    if (ready != 1) return ready;
    unsigned char b;
    ssize_t n = read(ttyFd_, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return kEndOfInput;
  }
}

int PosixPlatform::ReadStdinByte(int timeoutMs) {
  while (stdinStart_ == stdinEnd_) {
    if (stdinEnded_) return kEndOfInput;
    int ready = WaitReadable(STDIN_FILENO, timeoutMs);
    if (ready != 1) return ready;
    ssize_t n = read(STDIN_FILENO, stdinBuffer_, sizeof stdinBuffer_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      stdinEnded_ = true;
      return kEndOfInput;
    }
    stdinStart_ = 0;
    stdinEnd_ = static_cast<size_t>(n);
  }
  return stdinBuffer_[stdinStart_++];
}

void PosixPlatform::WriteStdout(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

int PosixPlatform::OpenFile(const std::string& path, FileAccess access, int* handle) {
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

int PosixPlatform::CreateFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  return close(fd) == 0 ? 0 : errno;
}

int PosixPlatform::ReadFile(int handle, uint64_t offset, void* buffer, size_t count,
                            size_t* done) {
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

int PosixPlatform::WriteFile(int handle, uint64_t offset, const void* buffer, size_t count,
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

int PosixPlatform::TruncateFile(int handle, uint64_t size) {
  return ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int PosixPlatform::CloseFile(int handle) { return close(handle) == 0 ? 0 : errno; }

int PosixPlatform::StatPath(const std::string& path, PathStatus* status) {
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

int PosixPlatform::ReadDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) {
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

int PosixPlatform::FreeSpace(const std::string& path, uint64_t* bytes) {
  struct statvfs s;
  if (statvfs(path.c_str(), &s) != 0) return errno;
  *bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return 0;
}

int PosixPlatform::WorkingDirectory(std::string* path) {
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

void PosixPlatform::Sleep(int milliseconds) {
  timespec t{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void PosixPlatform::InstallSignalHandlers() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnBreak;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnEndSignal;
  for (int s : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
  // The other signals that end a process by default, but for those of a
  // fault in the program itself: the terminal is restored first. One that
  // the caller ignored stays ignored.
  for (int s : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(s, &sa, nullptr);
  }
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  // A write beyond the file size limit fails with EFBIG, a full disk,
  // instead of ending the run.
  sigaction(SIGXFSZ, &sa, nullptr);
}

bool PosixPlatform::TakeBreak() {
  bool pending = breakPending != 0;
  breakPending = 0;
  return pending;
}

void PosixPlatform::Exit(int status) {
  RestoreMode();
  std::exit(status);
}
