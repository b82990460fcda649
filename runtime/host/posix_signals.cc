#include "runtime/host/posix_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

// Bits of terminalEvents.
constexpr int kResized = 1;
constexpr int kContinued = 2;

// State the signal handlers need; they may only touch what is safe there.
std::atomic<int> breakPending{0};
std::atomic<int> terminalEvents{0};
static_assert(std::atomic<int>::is_always_lock_free);
int wakePipe[2] = {-1, -1};
// The terminal that the handlers restore (NoteTerminal), -1 when none.
std::atomic<int> signalTtyFd{-1};
volatile sig_atomic_t signalRawMode = 0;
volatile sig_atomic_t terminalWritten = 0;
// Written only while signalRawMode is 0, so a handler never reads them
// half-written.
termios signalSavedMode{};
termios signalRawSettings{};
// Written only while temporaryFileNoted is 0, so a handler never reads it
// half-written.
char temporaryFile[PATH_MAX] = {};
volatile sig_atomic_t temporaryFileNoted = 0;

// Shows the cursor with the terminal's default shape again: what the end of
// a run leaves behind. CAN first abandons any sequence cut off by a signal.
constexpr char kRestoreSequence[] = "\x18\x1b[0 q\x1b[?25h";

// Ends a wait for a byte (WaitReadable).
void Wake() {
  if (wakePipe[1] >= 0) {
    char b = 1;
    [[maybe_unused]] ssize_t n = write(wakePipe[1], &b, 1);
  }
}

// The terminal as the program found it: its mode, and the cursor shown.
void RestoreTerminal() {
  const int fd = signalTtyFd.load();
  if (fd < 0) return;
  if (signalRawMode) tcsetattr(fd, TCSANOW, &signalSavedMode);
  if (terminalWritten) {
    [[maybe_unused]] ssize_t n = write(fd, kRestoreSequence, sizeof kRestoreSequence - 1);
  }
}

// After a stop: raw mode again if it was in force, and a terminal event, so
// that the screen is drawn anew at the next wait for a key. Continued in the
// background (bg), the terminal is the shell's: the process stops again, as
// any background job that wants its terminal does (SIGTTOU), until it is
// continued in the foreground, and takes raw mode then. (The handlers run
// with every other signal blocked; with SIGTTOU blocked too the mode would
// be set from the background, and the shell left in raw mode.)
void TakeTerminalAgain() {
  const int fd = signalTtyFd.load();
  if (fd >= 0 && signalRawMode) {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_UNBLOCK, &ttou, &before);
    while (tcsetattr(fd, TCSANOW, &signalRawSettings) != 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  terminalEvents.fetch_or(kContinued);
  Wake();
}

void OnBreak(int) {
  int saved = errno;
  breakPending.store(1);
  Wake();
  errno = saved;
}

void OnEndSignal(int signalNumber) {
  if (temporaryFileNoted) unlink(temporaryFile);
  RestoreTerminal();
  _exit(128 + signalNumber);
}

void OnStop(int);

void InstallStopHandler() {
  struct sigaction sa {};
  // No other handler runs until the stop is over: a SIGCONT between giving
  // the terminal back and the stop itself would take raw mode again.
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnStop;
  sigaction(SIGTSTP, &sa, nullptr);
}

// A job-control stop: the terminal is given back, then the process stops
// with the default action. It goes on here when it is continued (or at
// once, when the stop was discarded because no job-control shell could
// continue it).
void OnStop(int) {
  int saved = errno;
  RestoreTerminal();
  struct sigaction defaultAction {};
  sigemptyset(&defaultAction.sa_mask);
  defaultAction.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &defaultAction, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  InstallStopHandler();
  TakeTerminalAgain();
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  TakeTerminalAgain();
  errno = saved;
}

void OnResize(int) {
  int saved = errno;
  terminalEvents.fetch_or(kResized);
  Wake();
  errno = saved;
}

void DrainWakePipe() {
  char drain[16];
  while (wakePipe[0] >= 0 && read(wakePipe[0], drain, sizeof drain) > 0) {
  }
}

// Whether the caller left signal s ignored (nohup, a background job of a
// shell without job control): such a signal stays ignored.
bool IgnoredByTheCaller(int s) {
  struct sigaction old {};
  return sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

}  // namespace

void InstallPosixSignalHandlers() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnBreak;
  if (!IgnoredByTheCaller(SIGINT)) sigaction(SIGINT, &sa, nullptr);
  // The signals that end a process by default, but for those of a fault in
  // the program itself: the terminal is restored first, with every other
  // signal held off, so that a SIGCONT cannot take raw mode again before
  // the end.
  struct sigaction end {};
  sigfillset(&end.sa_mask);
  end.sa_handler = OnEndSignal;
  for (int s : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                SIGPWR, SIGXCPU}) {
    if (!IgnoredByTheCaller(s)) sigaction(s, &end, nullptr);
  }
  // Job control and the window size.
  if (!IgnoredByTheCaller(SIGTSTP)) InstallStopHandler();
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnContinue;
  sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_flags = 0;
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, nullptr);
  // A write beyond the file size limit fails with EFBIG, a full disk,
  // instead of ending the run.
  sigaction(SIGXFSZ, &sa, nullptr);
}

void NoteTerminal(int fd) { signalTtyFd.store(fd); }

void ForgetTerminal(int fd) {
  int noted = fd;
  signalTtyFd.compare_exchange_strong(noted, -1);
}

bool TakePosixBreak() { return breakPending.exchange(0) != 0; }

TerminalEvents TakePosixTerminalEvents() {
  int events = terminalEvents.exchange(0);
  return {.resized = (events & kResized) != 0, .continued = (events & kContinued) != 0};
}

int WaitReadable(int fd, int timeoutMs) {
  if (breakPending.load() != 0) return kInterrupted;
  // Terminal events end only a wait without a timeout, and only when no
  // byte is there: a short wait (the rest of an escape sequence) runs on.
  const bool forever = timeoutMs < 0;
  // Signals and wake bytes left over restart the poll, but never lengthen
  // the wait beyond the deadline.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  nfds_t count = wakePipe[0] >= 0 ? 2 : 1;
  for (;;) {
    int wait = kWaitForever;
    if (!forever) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    if (forever && terminalEvents.load() != 0) wait = 0;
    int n = poll(fds, count, wait);
    const int pollError = n < 0 ? errno : 0;
    if (breakPending.load() != 0) {
      DrainWakePipe();
      return kInterrupted;
    }
    if (n > 0 && fds[0].revents != 0) return 1;
    if (forever && terminalEvents.load() != 0) {
      DrainWakePipe();
      return kInterrupted;
    }
    if (pollError == EINTR) continue;
    // A wait that cannot be made at all would fail again at every retry:
    // the handle gives no more bytes.
    if (n < 0) return kEndOfInput;
    if (n == 0) return kTimedOut;
    // A wake byte left from a break or an event that was already taken.
    if (count == 2 && fds[1].revents != 0) DrainWakePipe();
  }
}

void NoteRawMode(const termios* saved, const termios* raw) {
  signalRawMode = 0;
  if (!saved || !raw) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  signalSavedMode = *saved;
  signalRawSettings = *raw;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  signalRawMode = 1;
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
