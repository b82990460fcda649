/*
 * Helpers for the end-to-end tests. ProgramSession builds options that run a command in the
 * fixture's scratch directory, starts tabscan at its prompt or first pause, and ends a run by
 * waiting for its exit and checking that the terminal mode was restored. RunWithoutTerminal forks
 * a child with no controlling terminal, redirects its streams to files or to an output made to
 * fail, can drop to user nobody, and polls for the exit until a deadline. Redirected runs share
 * the scratch files "in" and "out", so each run overwrites the previous run's input and output.
 */
#include "tests/e2e/program_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace fs = std::filesystem;

SessionOptions ProgramSession::Options(std::vector<std::string> argv) const {
  SessionOptions options = CommandOptions(std::move(argv));
  options.workingDirectory = dir.path();
  return options;
}

SessionOptions ProgramSession::Shell(const std::string& script) const {
  return Options({"/bin/bash", "-c", script});
}

// Each call rewrites "in", so options from an earlier call now read the newest bytes.
SessionOptions ProgramSession::WithInput(SessionOptions options, const std::string& bytes) const {
  WriteHostFile(dir / "in", bytes);
  options.stdinFile = dir / "in";
  return options;
}

ExitStatus ProgramSession::RunRedirected(SessionOptions options, const std::string& input) {
  options = WithInput(std::move(options), input);
  options.stdoutFile = dir / "out";
  TerminalSession run;
  run.Start(options);
  return End(run);
}

void ProgramSession::StartAtThePrompt(int columns, int rows) {
  SessionOptions options = Tabscan();
  options.columns = columns;
  options.rows = rows;
  session.Start(options);
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
}

void ProgramSession::StartAtThePause() {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(30));
  StartAtThePrompt();
  session.Type("SHEET.WKS\r");
  ASSERT_TRUE(WaitForPause());
}

testing::AssertionResult ProgramSession::WaitForCursor(int row, int column) {
  return session.WaitFor([&] { return session.Cursor() == ScreenPosition{row, column}; });
}

// Types "x" up to 40 times and waits 250 ms after each key, about 10 seconds in all. It returns
// once the program exits and gives up silently otherwise.
void ProgramSession::AnswerKeyWait() {
  for (int i = 0; i < 40; ++i) {
    session.Type("x");
    if (session.WaitForExit(std::chrono::milliseconds(250))) return;
  }
}

// If the program never ends, the failure is recorded and a default ExitStatus is returned, so the
// caller's own status check fails too instead of throwing.
ExitStatus ProgramSession::End(TerminalSession& run) {
  std::optional<ExitStatus> status = run.WaitForExit(endWait);
  EXPECT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(ModesMatch(run.InitialMode(), run.CurrentMode()));
  return status.value_or(ExitStatus{});
}

void ProgramSession::ExpectEnd(int status) {
  EXPECT_EQ(ExitStatus::Exited(status), End());
  EXPECT_TRUE(session.CursorVisible());
}

void ProgramSession::ExpectCleanEnd() {
  ExpectEnd(0);
  EXPECT_FALSE(session.AltScreen());
}

namespace {

constexpr uid_t kNobody = 65534;

// The standard output of options: the file, or one that fails.
int OpenOutput(const RunOptions& options) {
  // A pipe whose read end is closed makes writes fail with EPIPE or raise SIGPIPE. A pty slave
  // whose master is closed behaves like a hung-up terminal.
  switch (options.failingOutput) {
    case FailingOutput::None:
      return open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    case FailingOutput::ClosedPipe: {
      int ends[2];
      if (pipe(ends) != 0) return -1;
      close(ends[0]);
      return ends[1];
    }
    case FailingOutput::HungUpTerminal: {
      int master = -1, slave = -1;
      if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
      close(master);
      return slave;
    }
  }
  return -1;
}

// Runs in the forked child: leaves the terminal's session, redirects, drops
// privileges when asked and execs program.
[[noreturn]] void ExecWithoutTerminal(const char* program, const RunOptions& options) {
  // The new session has no controlling terminal, so the program cannot reach the test's pty
  // through /dev/tty.
  setsid();
  int in = open(options.stdinFile.c_str(), O_RDONLY);
  int out = OpenOutput(options);
  // Status 126 marks a setup failure and 127 a failed exec, both before the program runs.
  if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
  if (!options.stderrFile.empty()) {
    int error = open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (error < 0 || dup2(error, STDERR_FILENO) < 0) _exit(126);
  }
  if (chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  // The supplementary groups and the gid must be dropped before setuid, because an unprivileged
  // process cannot change them afterwards.
  if (options.asNobody &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    _exit(126);
  }
  execl(program, program, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

std::optional<int> RunWithoutTerminal(const std::string& program, const RunOptions& options) {
  // The build tree may lie where nobody cannot reach (a home directory of
  // mode 700); a copy of the program in a directory of its own can run.
  std::optional<ScratchDirectory> bin;
  std::string path = program;
  if (options.asNobody) {
    path = bin.emplace() / fs::path(program).filename().string();
    fs::copy_file(program, path);
    fs::permissions(bin->path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  }
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) ExecWithoutTerminal(path.c_str(), options);
  // Polls every 10 ms. Past kDefaultWait the child is killed and reaped, and the run counts as
  // giving no status.
  auto deadline = std::chrono::steady_clock::now() + kDefaultWait;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal also yields nullopt, just like a timeout.
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}
