// Runs a program in a pseudo-terminal behind a terminal emulator, so end-to-end
// tests can type keys and read the screen cells and the cursor as a user would
// see them. The emulator answers the program's queries (such as the cursor
// position report) the way a real terminal does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How a child process ended.
struct ExitStatus {
  int code = -1;   // the exit status when the process exited, else -1
  int signal = 0;  // the signal that ended the process, else 0

  static ExitStatus Exited(int code) { return {code, 0}; }
  static ExitStatus Signaled(int signal) { return {-1, signal}; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// A 1-based screen position.
struct ScreenPosition {
  int row = 0;
  int column = 0;
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};
std::ostream& operator<<(std::ostream& out, const ScreenPosition& position);

struct SessionOptions {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH unless it holds a '/'
  int columns = 80;
  int rows = 25;
  std::string workingDirectory;  // empty: the test's own
  // Changes to the child's environment, applied after the defaults
  // TERM=xterm-256color and LANG=C.UTF-8 (LC_ALL and the other LC_* variables
  // are removed): "NAME=VALUE" sets a variable, a bare "NAME" removes it.
  std::vector<std::string> environment;
  // Files for standard input (opened read-only) and standard output (created
  // or truncated), relative to the working directory; "/dev/null" is fine.
  // Unset, the handle is the terminal. The controlling terminal stays the
  // pseudo-terminal either way.
  std::optional<std::string> stdinFile;
  std::optional<std::string> stdoutFile;
  // Changes the terminal mode the child starts in (a new pseudo-terminal's
  // defaults otherwise), e.g. to check that a program restores the mode it
  // found rather than a fixed one.
  std::function<void(termios&)> adjustInitialMode;
};

// The default options with the given argv.
inline SessionOptions CommandOptions(std::vector<std::string> argv) {
  SessionOptions options;
  options.argv = std::move(argv);
  return options;
}

// Waits are not timing assertions: they only bound how long a broken run hangs.
inline constexpr std::chrono::milliseconds kDefaultWait = std::chrono::seconds(10);

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession();  // kills and reaps a child still running, with its process group
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Starts the child; throws std::runtime_error when it cannot be started
  // (including a failed exec). A session runs one child.
  void Start(const SessionOptions& options);

  // Sends bytes as the terminal sends typed keys (see namespace key).
  void Type(std::string_view bytes);

  // The window takes a new size: the emulator's screen follows (keeping
  // what it can, as terminals do) and the foreground job gets SIGWINCH.
  void Resize(int columns, int rows);
  // Erases what the emulator shows, as if something else had drawn over the
  // window; the program is not told.
  void EraseScreen();

  // Pumps the child's output into the emulator until the predicate holds or
  // the timeout passes; gives up early once the child has closed the terminal
  // and the screen can no longer change. A failure shows the screen.
  testing::AssertionResult WaitFor(const std::function<bool()>& predicate,
                                   std::chrono::milliseconds timeout = kDefaultWait);
  // Text appears anywhere on the screen (rows are joined by '\n').
  testing::AssertionResult WaitForText(std::string_view text,
                                       std::chrono::milliseconds timeout = kDefaultWait);
  // The 1-based row reads exactly text (trailing blanks ignored).
  testing::AssertionResult WaitForRow(int row, std::string_view text,
                                      std::chrono::milliseconds timeout = kDefaultWait);
  // Pumps output for the whole duration.
  void PumpFor(std::chrono::milliseconds duration);
  // Pumps output until the child has ended, then kills what it left running in
  // its process group and reaps it; nullopt on timeout.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout = kDefaultWait);

  // The screen as the emulator shows it after the output pumped so far;
  // 1-based rows and columns.
  std::string Row(int row) const;            // UTF-8, trailing blanks trimmed
  char32_t Cell(int row, int column) const;  // U' ' when empty, 0 on a wide glyph's right half
  std::string Screen() const;                // all rows joined by '\n'
  ScreenPosition Cursor() const;
  bool CursorVisible() const { return cursorVisible_; }
  // VTERM_PROP_CURSORSHAPE_*; DECSCUSR 0 and 1 give a blinking block (the
  // terminal's default), 2 a steady block.
  int CursorShape() const { return cursorShape_; }
  bool CursorBlink() const { return cursorBlink_; }
  bool AltScreen() const { return altScreen_; }
  int BellCount() const { return bells_; }
  // Every byte the child wrote to the terminal, as pumped so far.
  const std::string& Received() const { return received_; }

  // The child's terminal mode when it started, and now (also after it ended).
  const termios& InitialMode() const { return initialMode_; }
  termios CurrentMode() const;

  void Kill(int signal);
  pid_t Pid() const { return pid_; }
  // Sends a signal to the terminal's foreground process group, as the
  // terminal itself does for Ctrl-Z or Ctrl-C in cooked mode.
  void SignalForeground(int signal);
  // Waits until the child has stopped (SIGSTOP, SIGTSTP).
  testing::AssertionResult WaitForStop(std::chrono::milliseconds timeout = kDefaultWait);

 private:
  bool PumpOnce(std::chrono::milliseconds timeout);
  void Reap(bool block);
  testing::AssertionResult Failure(std::string_view what, std::chrono::milliseconds timeout) const;

  int rows_ = 0;
  int columns_ = 0;
  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<ExitStatus> exit_;
  bool hungUp_ = false;  // the terminal reported that no slave side is open
  std::string pending_;  // bytes for the child not yet written
  std::string received_;
  VTerm* vt_ = nullptr;
  termios initialMode_{};
  bool cursorVisible_ = true;
  int cursorShape_ = 0;
  bool cursorBlink_ = false;
  bool altScreen_ = false;
  int bells_ = 0;
};

// A pseudo-terminal of its own, apart from any session's controlling
// terminal: a program can get its slave side as a file (for instance as
// SessionOptions::stdoutFile), and the test reads what arrives at the master
// side. The slave side is raw, so bytes arrive as the program wrote them.
class SpareTerminal {
 public:
  SpareTerminal();  // throws std::runtime_error when no pseudo-terminal can be opened
  ~SpareTerminal();
  SpareTerminal(const SpareTerminal&) = delete;
  SpareTerminal& operator=(const SpareTerminal&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  // Every byte that has arrived so far.
  std::string Received();

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open, so the terminal stays whole after the program ends
  std::string slavePath_;
  std::string received_;
};

// Compares the fields of a terminal mode that a program changes and must
// restore: c_iflag, c_oflag, c_lflag and VMIN/VTIME.
testing::AssertionResult ModesMatch(const termios& expected, const termios& actual);

// What an xterm sends for common keys.
namespace key {
inline constexpr std::string_view kEnter = "\r", kEsc = "\x1b", kTab = "\t", kShiftTab = "\x1b[Z",
                                  kBackspace = "\x7f", kUp = "\x1b[A", kDown = "\x1b[B",
                                  kRight = "\x1b[C", kLeft = "\x1b[D", kHome = "\x1b[H",
                                  kEnd = "\x1b[F", kIns = "\x1b[2~", kDel = "\x1b[3~",
                                  kPgUp = "\x1b[5~", kPgDn = "\x1b[6~";
std::string F(int n);                 // F1..F12
std::string Ctrl(char letter);        // Ctrl-A .. Ctrl-Z and friends
std::string Alt(std::string_view k);  // ESC prefix
}  // namespace key
