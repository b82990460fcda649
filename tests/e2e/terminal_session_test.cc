// Checks the end-to-end harness itself against the shell and small commands.
#include "tests/e2e/terminal_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "tests/worksheet_fixture.h"

namespace {

using std::chrono::milliseconds;

// Runs the command through /bin/sh -c with the default options, so the screen is 80 by 25 cells.
SessionOptions Shell(std::string command) {
  return CommandOptions({"/bin/sh", "-c", std::move(command)});
}

// A process is gone when no process has its id or only a zombie is left.
bool ProcessGone(pid_t pid) {
  // Polls up to 500 times, 10 ms apart (about five seconds), because a killed process may take a
  // moment to vanish or become a zombie.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // The state letter follows the last ')' and one space; rfind is used because the command name
    // in parentheses may itself hold ')' or spaces.
    if (line.substr(line.rfind(')') + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// The wide character fills columns 2 and 3, so the x lands in column 4; row 3 keeps its four
// leading blanks because only trailing blanks are trimmed.
TEST(TerminalSession, ShowsGlyphsAndWideCharactersWhereTheCursorPutsThem) {
  TerminalSession s;
  // Clear, home, smiley, A; row 3 column 5 B; row 2: light shade, a wide
  // character, x; cursor left at row 5 column 10.
  s.Start(CommandOptions({"printf", "%s",
                          "\x1b[2J\x1b[H\u263a"
                          "A\x1b[3;5HB\x1b[2;1H\u2591\u4e2dx\x1b[5;10H"}));
  // Waiting for the exit first means all of printf's output has been pumped before the screen is
  // read.
  ASSERT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_EQ(s.Row(1), "\u263aA");
  EXPECT_EQ(s.Row(2), "\u2591\u4e2dx");
  EXPECT_EQ(s.Row(3), "    B");
  EXPECT_EQ(s.Row(4), "");
  EXPECT_EQ(s.Cell(1, 1), U'\u263a');
  EXPECT_EQ(s.Cell(2, 2), U'\u4e2d');
  EXPECT_EQ(s.Cell(2, 3), U'\0');  // right half of the wide character
  EXPECT_EQ(s.Cell(2, 4), U'x');
  EXPECT_EQ(s.Cell(3, 4), U' ');
  EXPECT_EQ(s.Cursor(), (ScreenPosition{5, 10}));
  // 19 bytes cover the first three rows: the smiley, shade and wide character take three UTF-8
  // bytes each, so 5 + 8 + 6 bytes.
  EXPECT_EQ(s.Screen().substr(0, 19), "\u263aA\n\u2591\u4e2dx\n    B\n");
}

TEST(TerminalSession, KeepsTheBytesTheTerminalReceived) {
  TerminalSession s;
  s.Start(CommandOptions({"printf", "%s", "a\x1b[1mb\n"}));
  ASSERT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
  // The terminal's output processing turns the line feed into CR LF.
  EXPECT_EQ(s.Received(), "a\x1b[1mb\r\n");
}

// In cooked mode the terminal echoes "hello" before Enter, and ICRNL turns the typed CR into the
// line feed that read needs.
TEST(TerminalSession, TypedLineIsEchoedAndRead) {
  TerminalSession s;
  s.Start(Shell("read line; echo \"got $line\"; read line"));
  s.Type("hello");
  ASSERT_TRUE(s.WaitForRow(1, "hello"));
  s.Type(key::kEnter);
  ASSERT_TRUE(s.WaitForRow(2, "got hello"));
  EXPECT_EQ(s.Cursor(), (ScreenPosition{3, 1}));
  // Ctrl-D on an empty line gives read end of input, and its failure status 1 becomes the script's
  // exit status.
  s.Type(key::Ctrl('d'));  // end of input: the last read fails
  EXPECT_EQ(s.WaitForExit(), ExitStatus::Exited(1));
}

TEST(TerminalSession, ChildSeesWindowSizeAndEnvironment) {
  // Set in the test's own environment before Start to show that the child's LC_ALL is removed; it
  // is unset again so later tests do not inherit it.
  setenv("LC_ALL", "C", 1);
  TerminalSession s;
  SessionOptions options = Shell("stty size; echo \"$TERM $LANG ${LC_ALL-unset} $EXTRA\"");
  options.columns = 100;
  options.rows = 30;
  options.environment = {"EXTRA=yes"};
  s.Start(options);
  unsetenv("LC_ALL");
  ASSERT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
  // stty size prints rows before columns.
  EXPECT_EQ(s.Row(1), "30 100");
  EXPECT_EQ(s.Row(2), "xterm-256color C.UTF-8 unset yes");
  // Row 30 exists only because the session took the 30-row size.
  EXPECT_EQ(s.Row(30), "");
}

TEST(TerminalSession, ReportsHowTheChildEnded) {
  struct Case {
    const char* command;
    ExitStatus status;
  } cases[] = {
      {"exit 3", ExitStatus::Exited(3)},
      {"exit 0", ExitStatus::Exited(0)},
      {"kill -TERM $$", ExitStatus::Signaled(SIGTERM)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TerminalSession s;
    s.Start(Shell(c.command));
    EXPECT_EQ(s.WaitForExit(), c.status);
  }
  TerminalSession s;
  s.Start(Shell("echo ready; read line"));
  ASSERT_TRUE(s.WaitForText("ready"));
  // The signal goes to the shell itself, which is still waiting in read and dies of SIGINT by
  // default.
  s.Kill(SIGINT);
  EXPECT_EQ(s.WaitForExit(), ExitStatus::Signaled(SIGINT));
}

TEST(TerminalSession, WaitGivesUpOnceTheChildClosedTheTerminal) {
  TerminalSession s;
  s.Start(Shell("echo bye"));
  auto start = std::chrono::steady_clock::now();
  // The 30-second timeout must not be used up: the shell closes the terminal after echo, so the
  // wait gives up early, and its message shows each row with its number before '|'.
  testing::AssertionResult result = s.WaitForText("never", std::chrono::seconds(30));
  EXPECT_FALSE(result);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(std::string(result.message()).find(" 1|bye"), std::string::npos) << result.message();
}

TEST(TerminalSession, TracksModeChangesAndRestore) {
  struct Case {
    const char* restore;
    bool restored;
  } cases[] = {{"stty \"$saved\"", true}, {"true", false}};
  // Each case saves the mode, goes raw, blocks in head for one byte, and then either restores the
  // saved mode or leaves it raw.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restore);
    TerminalSession s;
    s.Start(
        Shell(std::string("saved=$(stty -g); stty raw -echo; echo raw; head -c 1 >/dev/null; ") +
              c.restore));
    ASSERT_TRUE(s.WaitForText("raw"));
    termios raw = s.CurrentMode();
    // stty raw -echo clears all three of these local flags.
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(s.InitialMode().c_lflag & (ECHO | ICANON | ISIG), tcflag_t{ECHO | ICANON | ISIG});
    EXPECT_FALSE(ModesMatch(s.InitialMode(), raw));
    // The typed byte releases head, so the script reaches its restore step and exits.
    s.Type("x");
    ASSERT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
    // Read after the child has gone and closed its side of the terminal.
    EXPECT_EQ(static_cast<bool>(ModesMatch(s.InitialMode(), s.CurrentMode())), c.restored)
        << ModesMatch(s.InitialMode(), s.CurrentMode()).message();
  }
}

TEST(TerminalSession, ChildStartsInTheAdjustedMode) {
  TerminalSession s;
  // Splits stty -a into one word per line, keeps the exact words iutf8 and -echo, and joins them
  // with spaces; Row trims the trailing space.
  SessionOptions options =
      Shell("stty -a | tr ' ;' '\\n\\n' | grep -x -e iutf8 -e -echo | tr '\\n' ' '");
  options.adjustInitialMode = [](termios& mode) {
    mode.c_iflag |= IUTF8;
    mode.c_lflag &= ~tcflag_t{ECHO};
  };
  s.Start(options);
  // InitialMode already holds the adjusted mode as soon as Start returns.
  EXPECT_EQ(s.InitialMode().c_iflag & IUTF8, tcflag_t{IUTF8});
  EXPECT_EQ(s.InitialMode().c_lflag & ECHO, 0u);
  ASSERT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
  EXPECT_EQ(s.Row(1), "iutf8 -echo");
}

TEST(TerminalSession, AnswersTheCursorPositionQuery) {
  TerminalSession s;
  // Raw mode lets dd take the emulator's reply to the cursor position query byte by byte; stty
  // sane restores line-feed translation before the result is printed.
  s.Start(Shell(R"(stty raw -echo; printf '\033[5;7H\033[6n'
r=$(dd bs=1 count=6 2>/dev/null | od -An -tx1); stty sane; printf '\nreply:%s\n' "$r")"));
  // The reply ESC [ 5 ; 7 R shows the position set just before the query, as od's hex bytes.
  ASSERT_TRUE(s.WaitForText("reply: 1b 5b 35 3b 37 52"));
  EXPECT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
}

TEST(TerminalSession, TracksCursorShapeVisibilityAndBell) {
  TerminalSession s;
  // Each read x holds the script until an Enter, so the test can check the state between stages.
  s.Start(Shell(R"(read x; printf '\033[4 q\033[?25lA'; read x; printf '\033[2 q\a\aB'
read x; printf '\033[0 q\033[?25hC'; read x)"));
  // Nothing has been printed yet, so this is the emulator's starting state.
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  s.Type(key::kEnter);
  ASSERT_TRUE(s.WaitForText("A"));
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_UNDERLINE);
  s.Type(key::kEnter);
  ASSERT_TRUE(s.WaitForText("B"));
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_FALSE(s.CursorBlink());
  EXPECT_EQ(s.BellCount(), 2);
  s.Type(key::kEnter);
  ASSERT_TRUE(s.WaitForText("C"));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), VTERM_PROP_CURSORSHAPE_BLOCK);
  EXPECT_TRUE(s.CursorBlink());  // the terminal's default shape
  EXPECT_FALSE(s.AltScreen());
}

TEST(TerminalSession, ResizeTellsTheChildAndTheEmulatorFollows) {
  TerminalSession s;
  // The trap prints the size on SIGWINCH; the loop of short sleeps lets the shell run the trap
  // between commands.
  s.Start(Shell("trap 'stty size' WINCH; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(s.WaitForText("ready"));
  s.Resize(60, 10);
  ASSERT_TRUE(s.WaitForText("10 60"));
  EXPECT_EQ(s.Row(10), "");
  // Shrinking keeps the top of the screen, so "ready" stays on row 1.
  EXPECT_EQ(s.Row(1), "ready");
  s.EraseScreen();
  // Ten empty rows joined by '\n' give nine newlines.
  EXPECT_EQ(s.Screen(), std::string(9, '\n'));
  // The loop never ends on its own, so the child is killed.
  s.Kill(SIGKILL);
  EXPECT_EQ(s.WaitForExit(), ExitStatus::Signaled(SIGKILL));
}

TEST(TerminalSession, StopsAndContinuesTheForegroundJob) {
  TerminalSession s;
  s.Start(Shell("echo ready; read line; echo \"got $line\""));
  ASSERT_TRUE(s.WaitForText("ready"));
  s.SignalForeground(SIGSTOP);
  ASSERT_TRUE(s.WaitForStop());
  s.SignalForeground(SIGCONT);
  s.Type("x\r");
  ASSERT_TRUE(s.WaitForText("got x"));
  EXPECT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
}

TEST(TerminalSession, RedirectsStandardHandlesButKeepsTheTerminal) {
  ScratchDirectory dir;
  WriteHostFile(dir / "in.txt", "hello\n");
  struct Case {
    std::optional<std::string> in, out;
    const char* shown;
  } cases[] = {
      {"in.txt", "out.txt", "file0 file1"},
      {"/dev/null", std::nullopt, "file0 tty1"},
      {std::nullopt, "/dev/null", "tty0 file1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TerminalSession s;
    SessionOptions options = Shell(
        "a=file0; [ -t 0 ] && a=tty0; b=file1; [ -t 1 ] && b=tty1; echo \"$a $b\" >/dev/tty; "
        "[ -t 0 ] || cat");
    options.workingDirectory = dir.path();
    options.stdinFile = c.in;
    options.stdoutFile = c.out;
    s.Start(options);
    ASSERT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
    EXPECT_EQ(s.Row(1), c.shown);
    EXPECT_EQ(s.Row(2), "");
  }
  // Only the first case writes out.txt, with cat's copy of in.txt.
  EXPECT_EQ(ReadHostFile(dir / "out.txt"), "hello\n");
}

TEST(TerminalSession, StartFailuresThrow) {
  TerminalSession missing;
  EXPECT_THROW(missing.Start(CommandOptions({"/nonexistent/program"})), std::runtime_error);
  TerminalSession noInput;
  SessionOptions options = Shell("true");
  options.stdinFile = "/nonexistent/input";
  EXPECT_THROW(noInput.Start(options), std::runtime_error);
}

TEST(TerminalSession, LeavesNoProcessBehind) {
  // The background process ignores the hangup that closing the terminal sends.
  for (bool waitForExit : {false, true}) {
    SCOPED_TRACE(waitForExit ? "the child ended" : "the child was still running");
    pid_t child, grandchild;
    {
      TerminalSession s;
      s.Start(Shell(std::string("trap '' HUP; sleep 300 & echo \"bg $!\"; ") +
                    (waitForExit ? "exit 0" : "wait")));
      ASSERT_TRUE(s.WaitFor([&] { return s.Row(1).starts_with("bg "); }));
      child = s.Pid();
      // Row 1 reads "bg " followed by the background process id.
      grandchild = std::stoi(s.Row(1).substr(3));
      if (waitForExit) {
        EXPECT_EQ(s.WaitForExit(), ExitStatus::Exited(0));
        EXPECT_TRUE(ProcessGone(grandchild));
      }
    }
    // Checked after the session's scope ends, so the destructor must have killed and reaped the
    // process group.
    EXPECT_TRUE(ProcessGone(child));
    EXPECT_TRUE(ProcessGone(grandchild));
  }
}

}  // namespace
