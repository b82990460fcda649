#include "runtime/host/posix_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/host/host.h"

namespace {

// State the signal handlers need; they may only touch what is safe there.
volatile sig_atomic_t breakPending = 0;
int wakePipe[2] = {-1, -1};
int signalTtyFd = -1;
volatile sig_atomic_t signalRawMode = 0;
volatile sig_atomic_t terminalWritten = 0;
termios signalSavedMode{};
// Written only while temporaryFileNoted is 0, so a handler never reads it
// half-written.
char temporaryFile[PATH_MAX] = {};
volatile sig_atomic_t temporaryFileNoted = 0;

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
  if (temporaryFileNoted) unlink(temporaryFile);
  if (signalTtyFd >= 0) {
    if (signalRawMode) tcsetattr(signalTtyFd, TCSANOW, &signalSavedMode);
    if (terminalWritten) {
      [[maybe_unused]] ssize_t n =
          write(signalTtyFd, kRestoreSequence, sizeof kRestoreSequence - 1);
    }
  }
  _exit(128 + signalNumber);
}

void DrainWakePipe() {
  char drain[16];
  while (wakePipe[0] >= 0 && read(wakePipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace

void InstallPosixSignalHandlers(int ttyFd) {
  signalTtyFd = ttyFd;
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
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

bool TakePosixBreak() {
  bool pending = breakPending != 0;
  breakPending = 0;
  return pending;
}

int WaitReadable(int fd, int timeoutMs) {
  if (breakPending) return kInterrupted;
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  nfds_t count = wakePipe[0] >= 0 ? 2 : 1;
  for (;;) {
    int n = poll(fds, count, timeoutMs);
    if (breakPending) {
      DrainWakePipe();
      return kInterrupted;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kTimedOut;
    if (fds[0].revents != 0) return 1;
    // A wake byte left from a break that was already taken.
    if (count == 2 && fds[1].revents != 0) DrainWakePipe();
  }
}

void NoteRawMode(const termios* saved) {
  if (saved) {
    signalSavedMode = *saved;
    signalRawMode = 1;
  } else {
    signalRawMode = 0;
  }
}

void NoteTerminalWritten() { terminalWritten = 1; }

void NoteTemporaryFile(const char* path) {
  temporaryFileNoted = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  size_t length = std::strlen(path);
  if (length >= sizeof temporaryFile) return;
  std::memcpy(temporaryFile, path, length + 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporaryFileNoted = 1;
}

void ForgetTemporaryFile(const char* path) {
  if (temporaryFileNoted && std::strcmp(temporaryFile, path) == 0) temporaryFileNoted = 0;
}
