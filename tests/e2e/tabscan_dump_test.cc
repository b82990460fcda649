// The dump as a user sees it: the real tabscan in a pseudo-terminal, and its
// redirected output compared byte for byte with the expected listings.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

using TabscanDump = ProgramSession;

TEST_F(TabscanDump, PagesTheSampleSheet) {
  WriteHostFile(dir / "TABSHEET.WKS", SampleSheet());
  StartAtThePrompt();
  session.Type("tabsheet.wks\r");
  // The answer's row, then 20 record lines, an empty row and the pause line.
  ASSERT_TRUE(WaitForPause());
  EXPECT_EQ(kPrompt + "tabsheet.wks", session.Row(1));
  EXPECT_EQ("BOF:  Lotus 123 version 1.0 or 1A", session.Row(2));
  EXPECT_EQ("Label:   127  Row = 0       Col = 0       'This is a Label", session.Row(3));
  EXPECT_EQ("Number:  5    Row = 0       Col = 4        12.3456789", session.Row(11));
  EXPECT_EQ("", session.Row(22));
  EXPECT_FALSE(session.CursorVisible());
  // F1 goes on like any other key: a cleared screen from row 1.
  session.Type(key::F(1));
  ASSERT_TRUE(session.WaitForRow(1, "Label:   127  Row = 2       Col = 1       'So's This"));
  ASSERT_TRUE(WaitForPause());
  EXPECT_EQ("", session.Row(22));
  session.Type("x");
  ASSERT_TRUE(session.WaitForRow(4, RecordsProcessed(44)));
  EXPECT_EQ("Opcode:  1", session.Row(3));
  ExpectCleanEnd();
  // The screen keeps what the program showed.
  EXPECT_EQ(RecordsProcessed(44), session.Row(4));
  EXPECT_EQ((ScreenPosition{5, 1}), session.Cursor());
}

TEST_F(TabscanDump, EscAtThePauseShowsTheSummaryAtOnce) {
  StartAtThePause();
  session.Type(key::kEsc);
  // The 20th record line was shown but is not counted; the summary's line
  // end on the last row of the text area scrolls the screen by one.
  ASSERT_TRUE(session.WaitForRow(23, RecordsProcessed(19)));
  EXPECT_EQ(kPause, session.Row(22));
  EXPECT_EQ("", session.Row(25));
  ExpectCleanEnd();
}

TEST_F(TabscanDump, AnotherScreenSize) {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(30));
  StartAtThePrompt(100, 30);
  session.Type("SHEET.WKS\r");
  // The pause still follows row 21; rows 24 to 30 stay empty.
  ASSERT_TRUE(WaitForPause());
  EXPECT_EQ("Blank:   127  Row = 19      Col = 0", session.Row(21));
  session.Type(" ");
  ASSERT_TRUE(session.WaitForText(RecordsProcessed(32)));
  EXPECT_EQ("Blank:   127  Row = 20      Col = 0", session.Row(1));
  ExpectCleanEnd();
}

TEST_F(TabscanDump, NarrowScreenWrapsAndPausesBeforeALineScrollsAway) {
  WriteHostFile(dir / "SHEET.WKS", BlankSheet(30));
  StartAtThePrompt(40, 20);
  session.Type("SHEET.WKS\r");
  // Each blank cell takes two rows and so does the pause line: the page
  // ends while the empty row and the pause line still fit above row 20.
  ASSERT_TRUE(session.WaitForRow(18, "more . . ."));
  EXPECT_EQ("Press <ESC> to end or any other key for", session.Row(17));
  EXPECT_EQ("", session.Row(16));
  EXPECT_EQ("Blank:   127  Row = 6", session.Row(14));
  EXPECT_EQ("Col = 0", session.Row(15));
  session.Type("    ");
  ASSERT_TRUE(session.WaitForText(RecordsProcessed(32)));
  ExpectCleanEnd();
  // With 40 columns no zone is left after the row number: the column goes on
  // the next row.
  EXPECT_EQ("Blank:   127  Row = 30", session.Row(5));
  EXPECT_EQ("Col = 0", session.Row(6));
  EXPECT_EQ("Opcode:  1", session.Row(7));
  EXPECT_EQ(RecordsProcessed(32), session.Row(8));
}

TEST_F(TabscanDump, LabelControlBytesShowAsGlyphs) {
  WriteHostFile(dir / "SHEET.WKS",
                Bof() + Record(15, Cell(127, 0, 0) + "'\x1b[2J\x01\x1b]0;x\x07" + '\0') + Eof());
  StartAtThePrompt();
  session.Type("SHEET.WKS\r");
  ASSERT_TRUE(session.WaitForText(RecordsProcessed(3)));
  // ESC shows as its glyph and clears nothing; BEL inside a string rings the
  // bell and shows nothing.
  EXPECT_EQ(kPrompt + "SHEET.WKS", session.Row(1));
  EXPECT_EQ("Label:   127  Row = 0       Col = 0       '\u2190[2J\u263a\u2190]0;x", session.Row(3));
  EXPECT_EQ(1, session.BellCount());
  ExpectCleanEnd();
}

TEST_F(TabscanDump, TerminationBySignalRestoresTheTerminal) {
  StartAtThePause();
  session.Kill(SIGTERM);
  ExpectEnd(128 + SIGTERM);
}

// Redirected runs: `printf 'NAME\n' | tabscan > out` gives the listing of
// tests/data byte for byte.
class TabscanRedirected : public ProgramSession {
 protected:
  // The output of tabscan run in directory with the name as its input.
  std::string DumpRedirected(const fs::path& directory, const std::string& name) {
    SessionOptions options = Tabscan();
    options.workingDirectory = directory;
    EXPECT_EQ(ExitStatus::Exited(0), RunRedirected(options, name + "\n"));
    return Out();
  }
};

TEST_F(TabscanRedirected, SampleSheetListing) {
  WriteHostFile(dir / "TABSHEET.WKS", SampleSheet());
  EXPECT_EQ(SampleSheetListing(), DumpRedirected(dir.path(), "TABSHEET.WKS"));
}

// Only the screen shows a label's control bytes as glyphs: redirected output
// holds them as they are in the file, escape sequences included.
TEST_F(TabscanRedirected, LabelBytesGoOutAsTheyAreInTheFile) {
  const std::string label = "'\x1b[2J\x01\x1b]0;x\x07";
  WriteHostFile(dir / "SHEET.WKS", Bof() + Record(15, Cell(127, 0, 0) + label + '\0') + Eof());
  std::vector<std::string> lines = OutputLines(DumpRedirected(dir.path(), "SHEET.WKS"));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Label:   127  Row = 0       Col = 0       " + label, lines[2]);
}

TEST_F(TabscanRedirected, RealWorldFiles) {
  fs::path corpus = fs::path(TAB_SOURCE_DIR).parent_path() / "shared" / "corpus";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no worksheet corpus at " << corpus;
  fs::path expected = fs::path(TAB_SOURCE_DIR) / "tests" / "data" / "corpus";
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(expected)) {
    std::string name = entry.path().stem().string();
    if (!fs::exists(corpus / name)) continue;
    EXPECT_EQ(ReadHostFile(entry.path()), DumpRedirected(corpus, name)) << name;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
