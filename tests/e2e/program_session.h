// The fixture of the end-to-end tests: tabscan and tabbuild run in a scratch
// directory, in a pseudo-terminal (TerminalSession) or without a terminal,
// with the waits and end checks that every run needs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/dialogue.h"
#include "tests/e2e/terminal_session.h"
#include "tests/worksheet_fixture.h"

class ProgramSession : public ::testing::Test {
 protected:
  // argv run in the scratch directory on an 80x25 screen.
  SessionOptions Options(std::vector<std::string> argv) const;
  // tabscan or tabbuild in the scratch directory.
  SessionOptions Tabscan() const { return Options({TABSCAN_PATH}); }
  SessionOptions Tabbuild() const { return Options({TABBUILD_PATH}); }
  // A bash script (bash for PIPESTATUS) run in the scratch directory.
  SessionOptions Shell(const std::string& script) const;
  // The options with standard input from the scratch file "in", which gets bytes.
  SessionOptions WithInput(SessionOptions options, const std::string& bytes) const;
  // What a run wrote into the scratch file "out".
  std::string Out() const { return ReadHostFile(dir / "out"); }
  // Runs the options in a terminal of their own, standard input from the
  // bytes (WithInput) and standard output into the scratch file "out";
  // returns how the run ended (End).
  ExitStatus RunRedirected(SessionOptions options, const std::string& input);

  // Starts tabscan on a screen of the size and waits for its prompt on row 1.
  void StartAtThePrompt(int columns = 80, int rows = 25);
  // Starts tabscan on SHEET.WKS, 30 blank cells, and waits for the first pause.
  void StartAtThePause();
  // Waits for the pause line on its row.
  testing::AssertionResult WaitForPause() { return session.WaitForRow(kPauseRow, kPause); }
  // Waits for the cursor at the 1-based row and column.
  testing::AssertionResult WaitForCursor(int row, int column);
  // Types keys until the run ends: the key wait drops keys typed in its pause.
  void AnswerKeyWait();

  // Waits up to endWait for the run to end and checks that it left the
  // terminal in the mode it started in; ExitStatus{} when it did not end.
  ExitStatus End(TerminalSession& run);
  ExitStatus End() { return End(session); }
  // The session ended with the status, its mode restored and the cursor shown.
  void ExpectEnd(int status);
  // ExpectEnd(0), and the normal screen shows rather than the alternate one.
  void ExpectCleanEnd();

  ScratchDirectory dir;
  TerminalSession session;
  std::chrono::milliseconds endWait = kDefaultWait;  // how long a run may take to end
};

// What a redirected run of tabscan writes for TABSHEET.WKS as tabbuild makes
// it: the prompt line and the listing (tests/data/tabsheet.out).
inline std::string SampleSheetListing() {
  return ReadHostFile(std::string(TAB_SOURCE_DIR) + "/tests/data/tabsheet.out");
}

// A path in single quotes, for a shell script.
inline std::string ShellQuoted(std::string_view path) { return "'" + std::string(path) + "'"; }

// A standard output that fails at the first write, in place of stdoutFile.
enum class FailingOutput {
  None,
  ClosedPipe,      // a pipe whose reader has gone: EPIPE
  HungUpTerminal,  // a terminal that has hung up: EIO
};

// A run without a terminal: where, and with which standard handles.
struct RunOptions {
  std::filesystem::path workingDirectory;
  std::filesystem::path stdinFile = "/dev/null";
  std::filesystem::path stdoutFile;
  bool asNobody = false;  // as user and group nobody (needs root), from a copy of the program
  FailingOutput failingOutput = FailingOutput::None;
  std::filesystem::path stderrFile = {};  // empty: the test's own standard error
};

// Runs program in a new session without a controlling terminal, its standard
// input and output redirected to files (opened before privileges are
// dropped). Returns the exit status, or nullopt when a signal ended it or it
// did not exit on its own within kDefaultWait (it is killed then).
std::optional<int> RunWithoutTerminal(const std::string& program, const RunOptions& options);
