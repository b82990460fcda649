/*
 * Checks the worksheet listing at three levels: WildcardMatches against a table of pattern and
 * name pairs, ListingEntry against fixed 18-column strings, and ListFiles run through the
 * ProgramTest fixture. Each ListFiles test sets the fake host's files, working directory, free
 * space, terminal size or output redirection before calling List. List clears the screen first, so
 * screen checks count from the directory line. A failing run is judged by the status List returns,
 * which is the run-time error number, and by its report text.
 */
#include "tabscan/listing.h"

#include <cerrno>
#include <string>

#include "runtime/console/console.h"
#include "tests/program_test.h"

namespace {

// One row of the wildcard table: whether pattern should match name.
struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Lets googletest name a failing parameter as a readable sentence; googletest finds it by
// argument-dependent lookup, so it has to stay in the namespace of MatchCase.
void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << '"' << c.pattern << "\" " << (c.matches ? "matches" : "does not match") << " \""
       << c.name << '"';
}

class WildcardTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTest, MatchesByNameAndExtension) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(c.matches, WildcardMatches(c.pattern, c.name)) << c.pattern << " " << c.name;
}

// "plain.wk" matches "*.WK?" because the "?" meets the end of the extension and matches nothing.
// "two.wk12" fails because the pattern's extension has no "*" to take a fourth character. A bare
// "*" has an empty extension, so "noextension" matches and "file.txt" does not.
const MatchCase kMatchCases[] = {
    {"*.WK?", "TABSHEET.WKS", true},
    {"*.WK?", "budget.wk1", true},
    {"*.WK?", "old.Wk3", true},
    {"*.WK?", "plain.wk", true},
    {"*.WK?", "two.wk12", false},
    {"*.WK?", "sheet.wks.bak", false},
    {"*.WK?", "archive.2024.wk1", true},  // split at the last point
    {"*.WK?", "noextension", false},
    {"*.WK?", ".", false},
    {"*.WK?", "..", false},
    {"*.*", ".", true},
    {"*.*", "..", true},
    {"*.*", "noextension", true},
    {"*", "noextension", true},
    {"*", "file.txt", false},
    {"TAB*.*", "tabsheet.wks", true},
    {"TAB*X.*", "tabsheet.wks", true},  // nothing after "*" counts
    {"T?B.*", "tab.wks", true},
    {"T?B.*", "tb.wks", false},
    {"TAB??.*", "tab.wks", true},  // "?" matches nothing at the end of the name
    {"TAB??.*", "tabsheet.wks", false},
    {"A.B", "a.b", true},
    {"A.B", "a.bc", false},
};

INSTANTIATE_TEST_SUITE_P(Listing, WildcardTest, ::testing::ValuesIn(kMatchCases));

// Each entry is the name part padded to 8, then the extension part padded to 4, then 6 columns for
// the directory mark. "NOTES." has an empty extension and so gets the 4 blanks. "BOOK.xlsx" takes
// 8 + 5 + 6 = 19 columns and "my_long_budget.wk1" takes 14 + 4 + 6 = 24.
TEST(ListingEntryTest, EighteenColumnsWidenedByLongParts) {
  EXPECT_EQ("TABSHEET.WKS      ", ListingEntry("TABSHEET.WKS", false));
  EXPECT_EQ("BUDGET  .WK1      ", ListingEntry("BUDGET.WK1", false));
  EXPECT_EQ("README            ", ListingEntry("README", false));
  EXPECT_EQ("NOTES             ", ListingEntry("NOTES.", false));
  EXPECT_EQ("OLD     .WK1<DIR> ", ListingEntry("OLD.WK1", true));
  EXPECT_EQ("        .   <DIR> ", ListingEntry(".", true));
  EXPECT_EQ("        ..  <DIR> ", ListingEntry("..", true));
  EXPECT_EQ("my_long_budget.wk1      ", ListingEntry("my_long_budget.wk1", false));
  EXPECT_EQ("BOOK    .xlsx      ", ListingEntry("BOOK.xlsx", false));
}

class ListFilesTest : public ProgramTest {
 protected:
  // Runs ListFiles on a cleared screen; returns the exit status, -1 when it
  // returned.
  int List(std::string_view pattern) {
    Start();
    console().ClearScreen();
    return Run([&] { ListFiles(console(), names(), pattern); });
  }
};

// .hidden.wk1 matches "*.WK?" by name, yet the expected listing leaves it out. BUDGET sorts before
// TABSHEET, and the free-space line's own line end leaves the cursor at column 1 of row 4.
TEST_F(ListFilesTest, WorksheetsOfTheCurrentDirectoryAt80Columns) {
  host.files.AddFile("/work/TABSHEET.WKS", "x");
  host.files.AddFile("/work/BUDGET.WK1", "x");
  host.files.AddFile("/work/NOTES.TXT", "x");
  host.files.AddFile("/work/.hidden.wk1", "x");
  EXPECT_EQ(-1, List("*.WK?"));
  EXPECT_EQ(
      "C:\\work\n"
      "BUDGET  .WK1      TABSHEET.WKS\n"
      " 123456789 Bytes free\n",
      ScreenText(4));
  EXPECT_EQ(4, screen().Cursor().row);
  EXPECT_EQ(1, screen().Cursor().column);
}

// Four entries take 4 × 18 = 72 of the 80 columns, and a fifth would end at column 90. So the row
// ends after D, and an empty row comes before the free-space line.
TEST_F(ListFilesTest, FourEntriesFillARowAndLeaveAnEmptyRow) {
  for (const char* name : {"A.WK1", "B.WK1", "C.WK1", "D.WK1"}) {
    host.files.AddFile("/work/" + std::string(name), "");
  }
  EXPECT_EQ(-1, List("*.WK?"));
  EXPECT_EQ(
      "C:\\work\n"
      "A       .WK1      B       .WK1      C       .WK1      D       .WK1\n"
      "\n"
      " 123456789 Bytes free",
      ScreenText(4));
}

// A row takes another entry only while one column stays free after it.
TEST_F(ListFilesTest, EntriesARowFollowTheWidth) {
  const struct {
    int width;
    std::string rows;
  } cases[] = {
      {40, "A       .WK1      B       .WK1\nC       .WK1\n"},
      {36, "A       .WK1\nB       .WK1\nC       .WK1\n\n"},
  };
  // At width 40, a third entry would end at column 54, so C starts a second row. At width 36, B
  // would fill the row up to its last column, so each entry gets a row of its own and an empty row
  // follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    RenewHost();
    host.terminal.size = {c.width, 25};
    for (const char* name : {"A.WK1", "B.WK1", "C.WK1"}) {
      host.files.AddFile("/work/" + std::string(name), "");
    }
    EXPECT_EQ(-1, List("*.WK?"));
    std::string shown = ScreenText();
    // Trailing empty rows of the screen are dropped, so that only the rows the listing wrote are
    // compared.
    shown.erase(shown.find_last_not_of('\n') + 1);
    EXPECT_EQ("C:\\work\n" + c.rows + " 123456789 Bytes free", shown);
  }
}

// The long entry takes 19 + 4 + 6 = 29 columns after the first 36. It sorts last because its
// lowercase bytes follow the uppercase ones. A free space of 5000000000, beyond 32 bits, is
// printed whole.
TEST_F(ListFilesTest, SubdirectoriesAndLongNamesSortedByName) {
  host.files.AddDirectory("/work/OLD.WK1");
  host.files.AddFile("/work/my_long_budget_name.wk1", "");
  host.files.AddFile("/work/TABSHEET.WKS", "");
  host.files.freeBytes = 5000000000;
  EXPECT_EQ(-1, List("*.WK?"));
  // The long entry ends past column 62, so the row ends after it.
  EXPECT_EQ(
      "C:\\work\n"
      "OLD     .WK1<DIR> TABSHEET.WKS      my_long_budget_name.wk1\n"
      "\n"
      " 5000000000 Bytes free",
      ScreenText(4));
}

// The lowercase "sub" reaches /work/SUB, and that listing includes the "." and ".." directory
// entries.
TEST_F(ListFilesTest, PatternEndingInASeparatorListsEverythingThere) {
  host.files.AddFile("/work/SUB/b.txt", "");
  host.files.AddFile("/work/SUB/A", "");
  EXPECT_EQ(-1, List("sub\\"));
  // The directory line shows the current directory, not the listed one.
  EXPECT_EQ(
      "C:\\work\n"
      "        .   <DIR>         ..  <DIR> A                 b       .txt\n"
      "\n"
      " 123456789 Bytes free",
      ScreenText(4));
}

// "C:*.*" gives a drive and no directory, so the current directory is listed. Here that is the
// root, which shows work as a directory and no dot entries.
TEST_F(ListFilesTest, RootHasNoDotEntries) {
  host.files.workingDirectory = "/";
  host.files.AddFile("/ROOT.WKS", "");
  EXPECT_EQ(-1, List("C:*.*"));
  EXPECT_EQ("C:\\", screen().RowText(1));
  EXPECT_EQ("ROOT    .WKS      work        <DIR>", screen().RowText(2));
}

// Redirected, each line ends in "\r\n" and the last entry of a row keeps its 6 trailing blanks,
// which the screen checks cannot see.
TEST_F(ListFilesTest, RedirectedOutputBytes) {
  host.streams.outputIsTerminal = false;
  host.files.AddFile("/work/TABSHEET.WKS", "");
  host.files.AddFile("/work/BUDGET.WK1", "");
  EXPECT_EQ(-1, List("*.WK?"));
  EXPECT_EQ("C:\\work\r\nBUDGET  .WK1      TABSHEET.WKS      \r\n 123456789 Bytes free\r\n",
            host.streams.output);
}

// Host names that code page 437 cannot show, in part or at all, are listed
// with "?" for what is missing, in the order of the bytes as stored; so is a
// control character, which would act on the console instead of showing.
TEST_F(ListFilesTest, WhatTheCodePageCannotShowIsListedAsQuestionMarks) {
  host.streams.outputIsTerminal = false;
  const std::string here = "/data/\xe2\x82\xac";  // the euro sign
  host.files.workingDirectory = here;
  for (const char* name : {"\xe2\x82\xacuro.wks", "caf\xc3\xa9.wk1", "bad\xff.wks", "a\nb.wks",
                           "\xe2\x99\xaa.wk1", "\xc3\xa9t\xc3\xa9.txt"}) {
    host.files.AddFile(here + "/" + name, "");
  }
  EXPECT_EQ(-1, List("*.WK?"));
  // Unlike the screen listing of four entries, the redirected row of four is followed at once by
  // the next row, with no empty row between. The .txt name is left out by the pattern.
  EXPECT_EQ(
      "C:\\data\\?\r\n"
      "a?b     .wks      bad?    .wks      caf\x82    .wk1      ?uro    .wks      \r\n"
      "?       .wk1      \r\n"
      " 123456789 Bytes free\r\n",
      host.streams.output);
}

// One failing ListFiles run: the pattern, the status List must return, the message that starts its
// report, and whether "C:\work" comes first.
struct FailureCase {
  const char* name;
  const char* pattern;
  int error;
  const char* message;
  bool directoryLine;  // whether the directory line comes before the error
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ListFilesFailureTest : public ListFilesTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ListFilesFailureTest, EndsWithItsRunTimeError) {
  const FailureCase& c = GetParam();
  host.files.AddFile("/work/NOTES.TXT", "");
  EXPECT_EQ(c.error, List(c.pattern));
  std::string screen = ScreenText();
  EXPECT_EQ(c.directoryLine, screen.starts_with("C:\\work\n")) << screen;
  // The module name is padded to eight characters, which gives the two blanks before "at address".
  EXPECT_NE(std::string::npos,
            screen.find(std::string(c.message) + " in module TABSCAN  at address "))
      << screen;
}

// A pattern rejected for its drive (68) or its characters (64) ends the run before the directory
// line. A missing directory, or a file used as one, ends like an unmatched pattern, with 53 after
// it.
const FailureCase kFailureCases[] = {
    {"NoMatch", "*.WK?", 53, "File not found", true},
    {"MissingDirectory", "NODIR\\*.*", 53, "File not found", true},
    {"FileAsDirectory", "NOTES.TXT\\*.*", 53, "File not found", true},
    {"OtherDrive", "D:*.*", 68, "Device unavailable", false},
    {"ControlCharacter", "A\x01.*", 64, "Bad file name", false},
};

INSTANTIATE_TEST_SUITE_P(Listing, ListFilesFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A directory that cannot be read gives 57, after the directory line has already been written.
TEST_F(ListFilesTest, UnreadableDirectoryIsAnError) {
  host.files.directoryError = EIO;
  EXPECT_EQ(57, List("*.*"));
  EXPECT_EQ("C:\\work", screen().RowText(1));
  EXPECT_NE(std::string::npos, ScreenText().find("Device I/O error in module"));
}

}  // namespace
