// tabscan as a user meets it around the dialogue: stopped by job control and
// continued, in a window that changes its size, and in a window of fewer
// than 25 rows.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

// The line of a blank cell of BlankSheet, in column 0 of row n.
std::string BlankLine(int n) {
  std::string line = "Blank:   127  Row = " + std::to_string(n);
  line.resize(28, ' ');
  return line + "Col = 0";
}

// The first pause of SHEET.WKS in 80 x 25, moved up by drop rows: the answer
// on row 1, the BOF record on row 2, blanks 1..19 on rows 3..21 and the
// pause line on row 23.
std::vector<std::pair<int, std::string>> FirstPause(int drop) {
  std::vector<std::pair<int, std::string>> rows = {{1, kPrompt + "SHEET.WKS"},
                                                   {2, "BOF:  Lotus 123 version 1.0 or 1A"}};
  for (int n = 1; n <= 19; ++n) rows.emplace_back(n + 2, BlankLine(n));
  rows.emplace_back(23, kPause);
  std::erase_if(rows, [&](const auto& row) { return row.first <= drop; });
  for (auto& row : rows) row.first -= drop;
  return rows;
}

// The screen of a window with rows rows that shows these rows, the others
// blank, as TerminalSession::Screen gives it.
std::string WindowShowing(const std::vector<std::pair<int, std::string>>& shown, int rows) {
  std::vector<std::string> lines(static_cast<size_t>(rows));
  for (const auto& [row, text] : shown) lines[static_cast<size_t>(row - 1)] = text;
  std::string screen;
  for (int r = 0; r < rows; ++r) screen += (r > 0 ? "\n" : "") + lines[static_cast<size_t>(r)];
  return screen;
}

// --- Stopped and continued ---

struct StopCase {
  const char* name;
  bool atThePause;  // else in line input, with "SHE" typed
  // SIGTSTP to the foreground job of a job-control shell, continued with
  // fg; else SIGSTOP and SIGCONT sent to tabscan itself.
  bool fromAShell;
  // The window becomes 60 x 12 while tabscan is stopped; its SIGWINCH goes
  // to the shell then.
  bool shrinksMeanwhile = false;
  // The shell first continues it in the background (bg), where it must
  // leave the shell's terminal as it is.
  bool backgroundFirst = false;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class JobControl : public ProgramSession, public ::testing::WithParamInterface<StopCase> {};

// While stopped the terminal is as the program found it; continued, the
// program takes raw mode again, draws its screen anew and goes on.
TEST_P(JobControl, StoppedTheTerminalIsGivenBackAndContinuedTheScreenComesBack) {
  const StopCase& c = GetParam();
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(30));
  if (c.fromAShell) {
    const std::string background =
        c.backgroundFirst ? "bg >/dev/null; sleep 0.3; echo \"[in the background]\"; " : "";
    session.Start(Shell("set -m; " + ShellQuoted(TABSCAN_PATH) + "; echo \"[stopped $?]\"; " +
                        background + "read -r line; fg"));
  } else {
    session.Start(Tabscan());
  }
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
  if (c.atThePause) {
    session.Type("SHEET.WKS\r");
    ASSERT_TRUE(WaitForPause());
  } else {
    session.Type("SHE");
    ASSERT_TRUE(WaitForCursor(1, kAfterPrompt + 3));
  }
  std::string expected = session.Screen();
  ScreenPosition cursor = session.Cursor();
  const bool visible = session.CursorVisible();
  const int shape = session.CursorShape();

  if (c.fromAShell) {
    session.SignalForeground(SIGTSTP);
    ASSERT_TRUE(session.WaitForText("[stopped 148]"));
    if (c.backgroundFirst) {
      ASSERT_TRUE(session.WaitForText("[in the background]"));
    }
    EXPECT_TRUE(ModesMatch(session.InitialMode(), session.CurrentMode()));
    EXPECT_TRUE(session.CursorVisible());
    if (c.shrinksMeanwhile) {
      session.Resize(60, 12);
      expected = WindowShowing(FirstPause(13), 12);
      cursor = {11, 1};
    }
    session.EraseScreen();
    session.Type("\r");  // the shell's read ends; fg continues tabscan
  } else {
    session.Kill(SIGSTOP);
    ASSERT_TRUE(session.WaitForStop());
    session.EraseScreen();
    session.Kill(SIGCONT);
  }
  ASSERT_TRUE(session.WaitFor(
      [&] { return session.Screen() == expected && session.Cursor() == cursor; }));
  EXPECT_EQ(visible, session.CursorVisible());
  if (visible) {
    EXPECT_EQ(shape, session.CursorShape());
  }

  // The keys act as before: Enter is CR again.
  if (c.atThePause) {
    session.Type(" ");
    if (c.shrinksMeanwhile) {
      // Blanks 20..27 make the next page of 12 rows.
      ASSERT_TRUE(session.WaitForRow(8, BlankLine(27)));
      ASSERT_TRUE(session.WaitForRow(10, kPause));
      session.Type(" ");
    }
    ASSERT_TRUE(session.WaitForText(RecordsProcessed(32)));
  } else {
    session.Type("ET.WKS\r");
    ASSERT_TRUE(WaitForPause());
    session.Type(key::kEsc);
    ASSERT_TRUE(session.WaitForText(RecordsProcessed(19)));
  }
  ExpectCleanEnd();
}

const StopCase kStopCases[] = {
    {"ShellStopsItAtThePause", true, true},
    {"ShellStopsItInLineInput", false, true},
    {"StopSignalAtThePause", true, false},
    {"StopSignalInLineInput", false, false},
    {"ShellStopsItAndTheWindowShrinksMeanwhile", true, true, true},
    {"ShellContinuesItInTheBackgroundFirst", false, true, false, true},
};
INSTANTIATE_TEST_SUITE_P(Stops, JobControl, ::testing::ValuesIn(kStopCases),
                         [](const auto& param) { return std::string(param.param.name); });

// --- The window takes a new size ---

struct ResizeCase {
  const char* name;
  std::string typed;  // typed at the prompt before the resize; empty: at the first pause
  ScreenPosition cursorBefore;
  int columns, rows;  // the new size
  // What the window shows once the program has drawn it anew: these rows,
  // every other row blank, and the cursor.
  std::vector<std::pair<int, std::string>> shown;
  ScreenPosition cursor;
  std::string keys;  // typed next
  int pauseRow;      // where the next pause line then starts; 0: no pause comes
  std::string pauseText;
  std::string end;  // shown when the run ends (after Esc at that pause)
};
void PrintTo(const ResizeCase& c, std::ostream* out) { *out << c.name; }

class WindowSize : public ProgramSession, public ::testing::WithParamInterface<ResizeCase> {};

// The window's old picture is erased before the resize: what the window shows
// afterwards is what the program draws for the new size, and the dialogue
// goes on in it.
TEST_P(WindowSize, TheScreenFitsTheNewWindowAndTheDialogueGoesOn) {
  const ResizeCase& c = GetParam();
  if (c.typed.empty()) {
    StartAtThePause();
  } else {
    WriteHostFile(dir / "SHEET.WKS", BlankSheet(30));
    StartAtThePrompt();
    session.Type(c.typed);
  }
  ASSERT_TRUE(WaitForCursor(c.cursorBefore.row, c.cursorBefore.column));
  session.EraseScreen();
  session.Resize(c.columns, c.rows);
  const std::string expected = WindowShowing(c.shown, c.rows);
  ASSERT_TRUE(session.WaitFor(
      [&] { return session.Screen() == expected && session.Cursor() == c.cursor; }));

  session.Type(c.keys);
  if (c.pauseRow > 0) {
    ASSERT_TRUE(session.WaitForRow(c.pauseRow, c.pauseText));
    session.Type(key::kEsc);
  }
  ASSERT_TRUE(session.WaitForText(c.end));
  ExpectCleanEnd();
}

const std::string kTabs(6, '\t');

const ResizeCase kResizeCases[] = {
    // The rows around the cursor, on row 24, stay: rows 14..24 are rows 1..11.
    {"ShorterAndNarrowerAtThePause", "", {24, 1}, 60, 12, FirstPause(13), {11, 1},
     // The next page: blanks 20..27, and Esc there counts 27 records.
     " ", 10, kPause, RecordsProcessed(27)},
    {"LargerAtThePause", "", {24, 1}, 100, 30, FirstPause(0), {24, 1}, " ", 0, "",
     RecordsProcessed(32)},
    {"ShorterInLineInput", "SHE", {1, kAfterPrompt + 3}, 60, 10, {{1, kPrompt + "SHE"}},
     {1, kAfterPrompt + 3},
     // 10 rows: the BOF record and blanks 1..4 on rows 2..6, the pause on row 8.
     "ET.WKS\r", 8, kPause, RecordsProcessed(4)},
    {"NarrowerThanThePromptInLineInput", "SHE", {1, kAfterPrompt + 3}, 30, 10,
     {{1, kPrompt.substr(0, 30)}, {2, "SHE"}}, {2, 4},
     // 30 columns: the BOF line takes rows 3 and 4, the pause line 6 and 7.
     "ET.WKS\r", 6, kPause.substr(0, 30), "Number of Records Processed ="},
    {"WiderJoinsAWrappedAnswer", kTabs + "SHE", {2, 6}, 120, 30,
     {{1, kPrompt + std::string(48, ' ') + "SHE"}}, {1, kAfterPrompt + 51},
     "ET.WKS\r", kPauseRow, kPause, RecordsProcessed(19)},
};
INSTANTIATE_TEST_SUITE_P(Resizes, WindowSize, ::testing::ValuesIn(kResizeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// --- Windows of fewer than 25 rows ---

class ShortWindow : public ProgramSession, public ::testing::WithParamInterface<int> {};

// Page after page, every record line shows before the pause: each page
// goes on with the record after the last one shown, and the empty row and
// the pause line fit below the last record line.
TEST_P(ShortWindow, NoRecordLineScrollsAwayUnseen) {
  const int rows = GetParam();
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(40));
  std::vector<std::string> records = {"BOF:  Lotus 123 version 1.0 or 1A"};
  for (int n = 1; n <= 40; ++n) records.push_back(BlankLine(n));
  records.push_back("Opcode:  1");
  StartAtThePrompt(80, rows);
  session.Type("SHEET.WKS\r");

  size_t next = 0;   // the record line that comes next
  int firstRow = 2;  // the first page begins below the answer
  for (int page = 1;; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const std::string summary = RecordsProcessed(static_cast<long>(records.size()));
    ASSERT_TRUE(session.WaitFor([&] {
      return (next < records.size() && session.Row(firstRow) == records[next] &&
              session.Row(rows - 2) == kPause) ||
             session.Screen().find(summary) != std::string::npos;
    })) << "record " << next;
    if (session.Row(rows - 2) != kPause) break;
    EXPECT_EQ("", session.Row(rows - 3));
    EXPECT_EQ((ScreenPosition{rows - 1, 1}), session.Cursor());
    for (int r = firstRow; r <= rows - 4; ++r) {
      ASSERT_LT(next, records.size());
      EXPECT_EQ(records[next++], session.Row(r)) << "row " << r;
    }
    session.Type(" ");
    firstRow = 1;
  }
  // The last page: the rest of the records, then the summary.
  int row = firstRow;
  while (next < records.size()) EXPECT_EQ(records[next++], session.Row(row++));
  EXPECT_EQ(RecordsProcessed(static_cast<long>(records.size())), session.Row(row));
  ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Rows, ShortWindow, ::testing::Values(20, 15, 10),
                         [](const auto& param) { return std::to_string(param.param) + "Rows"; });

using TinyWindow = ProgramSession;

// A window of three or four rows cannot hold a record line, the empty row
// and the pause line: the dump still pauses after each record and ends.
TEST_F(TinyWindow, StillPausesAndEnds) {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(5));
  for (int rows : {3, 4}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    TerminalSession run;
    SessionOptions options = Tabscan();
    options.rows = rows;
    run.Start(options);
    ASSERT_TRUE(run.WaitForText(kPromptRow));
    run.Type("SHEET.WKS\r");
    for (int pause = 0; pause < 7; ++pause) {
      ASSERT_TRUE(run.WaitForText(kPause));
      run.EraseScreen();
      run.Type(" ");
    }
    ASSERT_TRUE(run.WaitForText(RecordsProcessed(7)));
    EXPECT_EQ(ExitStatus::Exited(0), End(run));
  }
}

}  // namespace
