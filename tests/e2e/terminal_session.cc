/*
 * Runs a program under a pseudo-terminal and reads its screen through libvterm. Start builds the
 * emulator, a cleaned child environment and the pty, then forks a child that execs the program
 * with the slave as its controlling terminal; an exec failure comes back through a close-on-exec
 * pipe. PumpOnce is where bytes move: output read from the master is fed to the emulator and kept
 * in received_, and pending_ (typed keys plus the emulator's own answers) is written back. The
 * Wait helpers loop over PumpOnce until a predicate over Row, Screen or Cursor holds, and Reap
 * collects the exit status and kills what the child left in its process group.
 */
#include "tests/e2e/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Clamped at zero, so a passed deadline gives poll a zero timeout rather than a negative one,
// which poll would take as waiting forever.
milliseconds Remaining(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

// One byte below 0x80, two below 0x800, three below 0x10000, else four. Example: U+00DC gives
// 0xC0|(0xDC>>6) = 0xC3, then 0x80|(0xDC&0x3F) = 0x9C.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An entry without '=' yields the whole string, since find gives npos and substr(0, npos) takes
// everything; ChildEnvironment relies on this to let a bare name remove a variable.
std::string_view VariableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The child's environment: the test's own, made independent of the user's
// locale and window settings, then the test's changes.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view name = VariableName(*e);
    // Locale, terminal type and window size are dropped here and set below, so screen contents do
    // not depend on the user's shell.
    if (!name.starts_with("LC_") && name != "LANG" && name != "TERM" && name != "COLUMNS" &&
        name != "LINES") {
      env.emplace_back(*e);
    }
  }
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("LANG=C.UTF-8");
  // Each change first removes every entry of the same name, then is added only if it holds '=':
  // "LANG=C" replaces the default C.UTF-8, while a bare "LANG" just removes it.
  for (const std::string& change : changes) {
    std::erase_if(env,
                  [&](const std::string& e) { return VariableName(e) == VariableName(change); });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// A name holding '/' is used as given; otherwise it is searched in the child's PATH, not the
// test's, falling back to /usr/bin:/bin. An empty PATH element means the current directory. Throws
// if no candidate is executable.
std::string FindProgram(const std::string& name, const std::vector<std::string>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path = "/usr/bin:/bin";
  for (const std::string& e : env) {
    // substr(5) skips "PATH="; a later PATH entry overrides an earlier one.
    if (VariableName(e) == "PATH") path = e.substr(5);
  }
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  throw std::runtime_error("program not found in PATH: " + name);
}

// The pointers point into the strings themselves, so the vector must stay alive and unresized
// while they are used; Start keeps args and env until after fork.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What the child reports through the error pipe when it cannot exec.
struct ChildFailure {
  // At most 15 characters are copied into a zeroed array, so it always stays nul-terminated.
  char step[16];
  int error;
};

// errno is saved before write can change it; _exit skips atexit handlers and stdio flushing
// inherited from the test process. Status 127 is what Reap later records.
[[noreturn]] void ChildFail(int pipe, const char* step) {
  ChildFailure failure{};
  std::strncpy(failure.step, step, sizeof failure.step - 1);
  failure.error = errno;
  [[maybe_unused]] ssize_t n = write(pipe, &failure, sizeof failure);
  _exit(127);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void RunChild(int slave, int errorPipe, const char* program, char** argv, char** envp,
                           const char* directory, const char* stdinFile, const char* stdoutFile) {
  // login_tty starts a new session, makes the slave the controlling terminal and puts it on
  // descriptors 0, 1 and 2.
  if (login_tty(slave) != 0) ChildFail(errorPipe, "login_tty");
  sigset_t none;
  sigemptyset(&none);
  // The test's blocked signals and handlers are inherited over fork; clearing them lets the
  // program see default behaviour, for example SIGINT ending it.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  if (directory != nullptr && chdir(directory) != 0) ChildFail(errorPipe, "chdir");
  // Redirects come after login_tty, so they replace the terminal on descriptor 0 or 1 while it
  // stays the controlling terminal.
  if (stdinFile != nullptr) {
    int fd = open(stdinFile, O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) ChildFail(errorPipe, "open stdin");
    close(fd);
  }
  if (stdoutFile != nullptr) {
    int fd = open(stdoutFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) ChildFail(errorPipe, "open stdout");
    close(fd);
  }
  // execve returns only on failure; on success the close-on-exec pipe closes, and the parent reads
  // end of file.
  execve(program, argv, envp);
  ChildFail(errorPipe, "exec");
}

}  // namespace

// A nonzero signal takes precedence over the exit code.
std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.signal != 0) return out << "killed by signal " << status.signal;
  return out << "exit status " << status.code;
}

std::ostream& operator<<(std::ostream& out, const ScreenPosition& position) {
  return out << "(row " << position.row << ", column " << position.column << ")";
}

// A still-running child is killed and reaped with a blocking wait, so no zombie or leftover group
// outlives the session.
TerminalSession::~TerminalSession() {
  if (pid_ > 0 && !exit_) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

// A session can be started only once; throws on a second start or an empty argv.
void TerminalSession::Start(const SessionOptions& options) {
  if (pid_ > 0) throw std::logic_error("a TerminalSession runs one child");
  if (options.argv.empty()) throw std::invalid_argument("empty argv");
  rows_ = options.rows;
  columns_ = options.columns;

  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, 1);
  // Answers to the child's queries go back to it as typed input.
  vterm_output_set_callback(
      vt_,
      [](const char* s, size_t len, void* user) {
        // Replies such as cursor-position reports are queued in pending_ and written to the child
        // by the next PumpOnce.
        static_cast<TerminalSession*>(user)->pending_.append(s, len);
      },
      this);
  static const VTermScreenCallbacks kCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    // Only cursor visibility, blink, shape and the alternate screen are recorded; returning 1
    // tells libvterm the property was handled.
    callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) -> int {
      auto* self = static_cast<TerminalSession*>(user);
      switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
          self->cursorVisible_ = value->boolean != 0;
          break;
        case VTERM_PROP_CURSORBLINK:
          self->cursorBlink_ = value->boolean != 0;
          break;
        case VTERM_PROP_CURSORSHAPE:
          self->cursorShape_ = value->number;
          break;
        case VTERM_PROP_ALTSCREEN:
          self->altScreen_ = value->boolean != 0;
          break;
        default:
          break;
      }
      return 1;
    };
    callbacks.bell = [](void* user) -> int {
      ++static_cast<TerminalSession*>(user)->bells_;
      return 1;
    };
    return callbacks;
  }();
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_set_callbacks(screen, &kCallbacks, this);
  vterm_screen_reset(screen, 1);

  // Environment, program path and argv arrays are prepared before fork, so the child only has to
  // use them.
  std::vector<std::string> env = ChildEnvironment(options.environment);
  std::string program = FindProgram(options.argv[0], env);
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  // Null means no redirect, which RunChild takes as "keep the terminal".
  auto CStr = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
  const char* directory =
      options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  int slave = -1;
  // The size is set when the pty is opened, so the program sees rows and columns from its first
  // query.
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  // Close-on-exec keeps the master out of the child; non-blocking lets PumpOnce's read loop stop
  // at EAGAIN instead of hanging.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // After an adjustment the mode is read back, so initialMode_ holds what the driver actually
  // accepted.
  tcgetattr(slave, &initialMode_);
  if (options.adjustInitialMode) {
    options.adjustInitialMode(initialMode_);
    tcsetattr(slave, TCSANOW, &initialMode_);
    tcgetattr(slave, &initialMode_);
  }
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    close(slave);
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }

  pid_ = fork();
  if (pid_ == 0) {
    close(errorPipe[0]);
    RunChild(slave, errorPipe[1], program.c_str(), argv.data(), envp.data(), directory,
             CStr(options.stdinFile), CStr(options.stdoutFile));
  }
  // Saved before the closes below can overwrite errno.
  int forkError = errno;
  // The parent's copy of the slave must go; otherwise the master never sees a hangup once the
  // child closes the terminal, and hungUp_ would never be set.
  close(slave);
  // With the write end closed here, the read below ends at end of file once exec closes the
  // child's copy.
  close(errorPipe[1]);
  if (pid_ < 0) {
    close(errorPipe[0]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
  }
  ChildFailure failure{};
  ssize_t n;
  // Blocks until exec succeeds (n == 0) or the child sends its failure record (n > 0).
  do {
    n = read(errorPipe[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  close(errorPipe[0]);
  if (n > 0) {
    Reap(true);
    throw std::runtime_error("cannot start " + program + ": " + failure.step + ": " +
                             std::strerror(failure.error));
  }
}

// One poll on the master, then every available byte is read and as much of pending_ as the pty
// takes is written. Returns whether any output arrived.
bool TerminalSession::PumpOnce(milliseconds timeout) {
  pollfd pfd{master_, 0, 0};
  if (!hungUp_) pfd.events |= POLLIN;
  if (!pending_.empty()) pfd.events |= POLLOUT;
  // After a hangup with nothing to write there is nothing to poll for; sleeping keeps callers'
  // deadline loops from spinning.
  if (pfd.events == 0) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  bool gotOutput = false;
  // POLLHUP and POLLERR also lead to a read, so the EIO that follows marks the hangup.
  if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
    char buffer[4096];
    while (true) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        received_.append(buffer, static_cast<size_t>(n));
        // Each chunk goes both into received_ and into the emulator.
        vterm_input_write(vt_, buffer, static_cast<size_t>(n));
        gotOutput = true;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // EIO (or end of file): no process has the terminal open any more.
        if (n == 0 || errno != EAGAIN) hungUp_ = true;
        break;
      }
    }
  }
  // Partial writes are trimmed off the front; on EAGAIN the rest waits for the next call.
  while (!pending_.empty()) {
    ssize_t n = write(master_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN) pending_.clear();  // nobody is left to read it
      break;
    }
  }
  return gotOutput;
}

void TerminalSession::Reap(bool block) {
  // Wait without reaping first: while the ended child holds its process id,
  // signalling its group reaches only what it left running.
  siginfo_t info{};
  int r;
  do {
    r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  } while (r < 0 && errno == EINTR);
  // No report yet (WNOHANG on a running child leaves si_pid zero) leaves exit_ unset.
  if (r != 0 || info.si_pid != pid_) return;
  // login_tty made the child a session leader, so its process id is also its group id; negating it
  // reaches the whole group.
  kill(-pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_ = WIFSIGNALED(status) ? ExitStatus::Signaled(WTERMSIG(status))
                              : ExitStatus::Exited(WEXITSTATUS(status));
}

// Pumps until every byte is written or kDefaultWait passes, taking in output meanwhile. On timeout
// it records a failure and drops the rest, so later calls are not blocked by stale input.
void TerminalSession::Type(std::string_view bytes) {
  pending_.append(bytes);
  Clock::time_point deadline = Clock::now() + kDefaultWait;
  while (!pending_.empty() && Clock::now() < deadline) PumpOnce(Remaining(deadline));
  if (!pending_.empty()) {
    ADD_FAILURE() << "the program took no input for " << kDefaultWait.count() << " ms";
    pending_.clear();
  }
}

// The emulator is resized before TIOCSWINSZ, so a redraw the program makes on SIGWINCH lands on a
// screen of the new size.
void TerminalSession::Resize(int columns, int rows) {
  // What the program wrote for the old size is taken in first.
  PumpOnce(milliseconds(0));
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  vterm_set_size(vt_, rows, columns);
  rows_ = rows;
  columns_ = columns;
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) {
    ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
  }
}

// Only the emulator's screen is cleared; the program sees nothing, so later waits match only
// output written afterwards.
void TerminalSession::EraseScreen() {
  static constexpr char kErase[] = "\x1b[H\x1b[2J";
  vterm_input_write(vt_, kErase, sizeof kErase - 1);
}

// The predicate is checked before any pump, so one that already holds returns at once.
testing::AssertionResult TerminalSession::WaitFor(const std::function<bool()>& predicate,
                                                  milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!predicate()) {
    if (hungUp_ && pending_.empty()) return Failure("the program closed the terminal", timeout);
    if (Clock::now() >= deadline) return Failure("timed out", timeout);
    // Short pumps: the predicate may watch something besides the terminal
    // (a file the program writes), which changes without any output.
    PumpOnce(std::min(Remaining(deadline), milliseconds(20)));
  }
  return testing::AssertionSuccess();
}

// Rows are joined with "\n" and have trailing spaces trimmed, so text spanning a row break, or
// ending in spaces at a row's end, does not match.
testing::AssertionResult TerminalSession::WaitForText(std::string_view text, milliseconds timeout) {
  testing::AssertionResult result =
      WaitFor([&] { return Screen().find(text) != std::string::npos; }, timeout);
  if (!result) result << "\nwaited for the text \"" << text << "\"";
  return result;
}

// The row must equal the text exactly after trimming; an empty text waits for a blank row.
testing::AssertionResult TerminalSession::WaitForRow(int row, std::string_view text,
                                                     milliseconds timeout) {
  testing::AssertionResult result = WaitFor([&] { return Row(row) == text; }, timeout);
  if (!result) result << "\nwaited for row " << row << " to read \"" << text << "\"";
  return result;
}

testing::AssertionResult TerminalSession::Failure(std::string_view what,
                                                  milliseconds timeout) const {
  testing::AssertionResult result = testing::AssertionFailure();
  result << what << " (waited up to " << timeout.count() << " ms); cursor " << Cursor()
         << "; screen:\n";
  for (int r = 1; r <= rows_; ++r) result << (r < 10 ? " " : "") << r << "|" << Row(r) << "\n";
  return result;
}

// Keeps pumping for the whole duration, even when output stops early.
void TerminalSession::PumpFor(milliseconds duration) {
  Clock::time_point deadline = Clock::now() + duration;
  while (Clock::now() < deadline) PumpOnce(Remaining(deadline));
}

// Returns nullopt if the child has not ended by the deadline.
std::optional<ExitStatus> TerminalSession::WaitForExit(milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  while (!exit_) {
    Reap(false);
    if (exit_) break;
    if (Clock::now() >= deadline) return std::nullopt;
    // Short slices: the end of the child is noticed by polling waitpid.
    PumpOnce(std::min(Remaining(deadline), milliseconds(10)));
  }
  // Take in what the child wrote before it ended.
  while (!hungUp_ && PumpOnce(milliseconds(0)) && Clock::now() < deadline) {
  }
  return exit_;
}

// Row is 1-based. Right halves of wide glyphs are skipped so a glyph is not doubled, empty cells
// become spaces, and combining characters follow their base. For an all-space row find_last_not_of
// gives npos, npos + 1 wraps to 0, and the whole row is erased to "".
std::string TerminalSession::Row(int row) const {
  if (row < 1 || row > rows_) {
    ADD_FAILURE() << "row " << row << " is off the screen";
    return "";
  }
  VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string text;
  for (int c = 0; c < columns_; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{row - 1, c}, &cell);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    if (cell.chars[0] == 0) text += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      AppendUtf8(text, cell.chars[i]);
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// 1-based like Row; only the first character of a cell is returned, so combining marks are
// dropped, and a right half reads 0.
char32_t TerminalSession::Cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_) {
    ADD_FAILURE() << "cell " << ScreenPosition{row, column} << " is off the screen";
    return 0;
  }
  VTermScreenCell cell;
  vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return 0;
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::string TerminalSession::Screen() const {
  std::string text;
  for (int r = 1; r <= rows_; ++r) text += Row(r) + (r < rows_ ? "\n" : "");
  return text;
}

// libvterm counts from 0; the result counts from 1 like Row.
ScreenPosition TerminalSession::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row + 1, pos.col + 1};
}

termios TerminalSession::CurrentMode() const {
  // On Linux the master reports the slave's mode, also once the slave is closed.
  termios mode{};
  if (tcgetattr(master_, &mode) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return mode;
}

// Signals only the child's own process, and does nothing once it has been reaped.
void TerminalSession::Kill(int signal) {
  if (pid_ > 0 && !exit_) kill(pid_, signal);
}

// Reaches the whole foreground group, as a key sent through the line discipline would, rather than
// only the child.
void TerminalSession::SignalForeground(int signal) {
  // On Linux the master reports the slave's foreground process group.
  pid_t group = tcgetpgrp(master_);
  if (group <= 0) {
    ADD_FAILURE() << "no foreground process group: " << std::strerror(errno);
    return;
  }
  kill(-group, signal);
}

testing::AssertionResult TerminalSession::WaitForStop(milliseconds timeout) {
  Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    // Looked at without taking the report, so that the end is still reaped.
    siginfo_t info{};
    // WNOWAIT leaves the stop report in place, so a later reap still finds the child.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_ && info.si_code == CLD_STOPPED) {
      return testing::AssertionSuccess();
    }
    if (Clock::now() >= deadline) return Failure("the program did not stop", timeout);
    PumpOnce(std::min(Remaining(deadline), milliseconds(10)));
  }
}

// A second pty with no program attached: its slave path can be handed to the program under test,
// and raw mode lets written bytes arrive unchanged. Both ends are close-on-exec, so the child
// reaches it only by opening the path.
SpareTerminal::SpareTerminal() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  termios mode{};
  tcgetattr(slave_, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave_, TCSANOW, &mode);
  const char* path = ttyname(slave_);
  if (path == nullptr) {
    int error = errno;
    close(slave_);
    close(master_);
    throw std::runtime_error(std::string("ttyname: ") + std::strerror(error));
  }
  slavePath_ = path;
}

SpareTerminal::~SpareTerminal() {
  close(slave_);
  close(master_);
}

// Appends everything readable to the bytes gathered so far and returns the whole accumulation; the
// non-blocking master ends the loop at EAGAIN.
std::string SpareTerminal::Received() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return received_;
}

namespace {

struct FlagName {
  tcflag_t flag;
  const char* name;
};

// Prints both words in octal, then each named bit that differs: "+" if set in actual, "-" if
// cleared. Differing bits without a name appear only in the octal values.
void DescribeFlags(std::ostream& out, const char* field, tcflag_t expected, tcflag_t actual,
                   std::initializer_list<FlagName> names) {
  if (expected == actual) return;
  out << field << ": expected 0" << std::oct << expected << ", actual 0" << actual << std::dec;
  for (const FlagName& f : names) {
    if ((expected ^ actual) & f.flag) out << ((actual & f.flag) ? " +" : " -") << f.name;
  }
  out << "\n";
}

}  // namespace

// Compares the input, output and local flag words plus VMIN and VTIME; c_cflag, speeds and the
// other control characters are not compared.
testing::AssertionResult ModesMatch(const termios& expected, const termios& actual) {
  std::ostringstream out;
#define FLAG(f) FlagName{f, #f}
  DescribeFlags(
      out, "c_iflag", expected.c_iflag, actual.c_iflag,
      {FLAG(BRKINT), FLAG(IGNPAR), FLAG(PARMRK), FLAG(INPCK), FLAG(ISTRIP), FLAG(INLCR),
       FLAG(IGNCR), FLAG(ICRNL), FLAG(IXON), FLAG(IXANY), FLAG(IXOFF), FLAG(IMAXBEL), FLAG(IUTF8)});
  DescribeFlags(out, "c_oflag", expected.c_oflag, actual.c_oflag,
                {FLAG(OPOST), FLAG(ONLCR), FLAG(OCRNL), FLAG(ONOCR), FLAG(ONLRET)});
  DescribeFlags(out, "c_lflag", expected.c_lflag, actual.c_lflag,
                {FLAG(ISIG), FLAG(ICANON), FLAG(ECHO), FLAG(ECHOE), FLAG(ECHOK), FLAG(ECHONL),
                 FLAG(NOFLSH), FLAG(TOSTOP), FLAG(ECHOCTL), FLAG(ECHOKE), FLAG(IEXTEN)});
#undef FLAG
  bool same = expected.c_iflag == actual.c_iflag && expected.c_oflag == actual.c_oflag &&
              expected.c_lflag == actual.c_lflag;
  for (auto [index, name] : {std::pair{VMIN, "VMIN"}, std::pair{VTIME, "VTIME"}}) {
    if (expected.c_cc[index] != actual.c_cc[index]) {
      out << name << ": expected " << int{expected.c_cc[index]} << ", actual "
          << int{actual.c_cc[index]} << "\n";
      same = false;
    }
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the terminal modes differ (+ set, - cleared)\n"
                                     << out.str();
}

namespace key {

// The escape sequences for F1 to F12; throws for any other number.
std::string F(int n) {
  static constexpr const char* kKeys[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",
                                          "\x1b[15~", "\x1b[17~", "\x1b[18~", "\x1b[19~",
                                          "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
  if (n < 1 || n > 12) throw std::invalid_argument("no such function key");
  return kKeys[n - 1];
}

// Lower-case letters are upper-cased before masking with 0x1F, so 'c' and 'C' both give 0x03. '?'
// is handled apart because masking would give 0x1F, not DEL.
std::string Ctrl(char letter) {
  if (letter == '?') return "\x7f";
  return std::string(
      1, static_cast<char>((letter >= 'a' && letter <= 'z' ? letter - 32 : letter) & 0x1F));
}

// Escape followed by the key's own bytes.
std::string Alt(std::string_view k) { return "\x1b" + std::string(k); }

}  // namespace key
