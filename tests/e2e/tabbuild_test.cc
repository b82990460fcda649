// TABBUILD as a real program: it writes TABSHEET.WKS into its working
// directory, an independent reader of the worksheet format and TABSCAN read
// the file back, and a permission failure ends it with its error report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

// The fields of one CSV line; quotes are removed, "" inside quotes is one ".
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Whether text shows value rounded to the decimal places that text has.
::testing::AssertionResult ShowsNumber(const std::string& text, double value) {
  static const std::regex kNumber("-?[0-9]+(\\.([0-9]+))?");
  std::smatch match;
  if (!std::regex_match(text, match, kNumber)) {
    return ::testing::AssertionFailure() << "\"" << text << "\" is no number";
  }
  double shown = std::stod(text);
  double halfStep = 0.5 * std::pow(10.0, -static_cast<double>(match[2].length()));
  if (std::fabs(shown - value) > halfStep * (1 + 1e-9)) {
    return ::testing::AssertionFailure() << "\"" << text << "\" does not show " << value;
  }
  return ::testing::AssertionSuccess();
}

class TabbuildProgram : public ProgramSession {
 protected:
  fs::path Sheet() const { return dir.path() / "TABSHEET.WKS"; }

  // Runs tabbuild without a terminal in the scratch directory; its standard
  // output goes to the file Output() outside of it.
  std::optional<int> RunTabbuild(bool asNobody = false) {
    return RunWithoutTerminal(TABBUILD_PATH, {dir.path(), "/dev/null", Output(), asNobody});
  }

  fs::path Output() const { return io.path() / "stdout"; }

  ScratchDirectory io;  // the runs' other files, outside the sheet's directory
};

TEST_F(TabbuildProgram, WritesTheSampleSheetAndNothingElse) {
  ASSERT_EQ(0, RunTabbuild());
  std::string sheet = ReadHostFile(Sheet());
  ASSERT_EQ(664u, sheet.size());
  EXPECT_EQ(std::string("\x00\x00\x02\x00\x04\x04", 6), sheet.substr(0, 6));  // BOF 1028
  EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), sheet.substr(660));           // EOF
  EXPECT_EQ("", ReadHostFile(Output()));
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path());
  EXPECT_EQ(std::vector<fs::path>{Sheet()}, files);
}

TEST_F(TabbuildProgram, RewritesAnOlderLongerSheetToTheSameBytes) {
  ASSERT_EQ(0, RunTabbuild());
  std::string first = ReadHostFile(Sheet());
  WriteHostFile(Sheet(), std::string(1000, '\xEE'));
  ASSERT_EQ(0, RunTabbuild());
  EXPECT_EQ(first, ReadHostFile(Sheet()));
}

TEST_F(TabbuildProgram, IndependentReaderFindsTheSixRows) {
  if (std::system("command -v wks2csv >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "wks2csv (libwps-tools) is not installed";
  }
  ASSERT_EQ(0, RunTabbuild());
  fs::path csv = io.path() / "sheet.csv";
  std::string command = "wks2csv '" + Sheet().string() + "' > '" + csv.string() + "' 2>/dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  std::vector<std::string> rows;
  std::istringstream lines(ReadHostFile(csv));
  for (std::string line; std::getline(lines, line);) {
    // The reader starts with a line of column names.
    if (!line.empty() && line.rfind("Col1,", 0) != 0) rows.push_back(line);
  }
  ASSERT_EQ(6u, rows.size()) << ReadHostFile(csv);
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    std::vector<std::string> fields = CsvFields(row);
    ASSERT_EQ(7u, fields.size());
    EXPECT_EQ("This is a Label", fields[0]);
    EXPECT_EQ("So's This", fields[1]);
    EXPECT_EQ("12345", fields[2]);
    EXPECT_TRUE(ShowsNumber(fields[3], 57.23));
    EXPECT_TRUE(ShowsNumber(fields[4], 12.3456789));
    EXPECT_GE(fields[4].size(), 7u);  // at least four decimal places
    EXPECT_EQ("", fields[5]);
    EXPECT_EQ("99", fields[6]);
  }
}

TEST_F(TabbuildProgram, TabscanDumpsAllFortyFourRecords) {
  ASSERT_EQ(0, RunTabbuild());
  fs::path input = io.path() / "stdin";
  WriteHostFile(input, "TABSHEET.WKS\n");
  fs::path dump = io.path() / "dump";
  ASSERT_EQ(0, RunWithoutTerminal(TABSCAN_PATH, {dir.path(), input, dump}));
  std::vector<std::string> lines = OutputLines(ReadHostFile(dump));
  // The prompt line, the 44 record lines, the count.
  ASSERT_EQ(46u, lines.size()) << ReadHostFile(dump);
  EXPECT_EQ(RecordsProcessed(44) + " ", lines.back());
  EXPECT_EQ("BOF:  Lotus 123 version 1.0 or 1A", lines[1]);
  EXPECT_EQ("Opcode:  1 ", lines[44]);

  // Rows 0 to 5 of six cells each, the column widths after the first row's
  // cells only.
  static const std::regex kCell(
      "(Label|Integer|Number): *([0-9]+) +Row = ([0-9]+) +Col = ([0-9]+) +(.*?) ?");
  struct Expected {
    const char* kind;
    const char* format;
    const char* column;
    const char* value;
  };
  const Expected rowCells[] = {
      {"Label", "127", "0", "'This is a Label"}, {"Label", "127", "1", "'So's This"},
      {"Integer", "127", "2", "12345"},          {"Number", "34", "3", "57.23"},
      {"Number", "5", "4", "12.3456789"},        {"Integer", "127", "6", "99"},
  };
  size_t at = 2;
  for (int row = 0; row < 6; ++row) {
    for (const Expected& cell : rowCells) {
      SCOPED_TRACE(lines[at]);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(lines[at], match, kCell));
      EXPECT_EQ(cell.kind, match[1]);
      EXPECT_EQ(cell.format, match[2]);
      EXPECT_EQ(std::to_string(row), match[3]);
      EXPECT_EQ(cell.column, match[4]);
      EXPECT_EQ(cell.value, match[5]);
      ++at;
      if (row == 0) {
        EXPECT_EQ("Opcode:  8 ", lines[at++]);
      }
    }
  }
  EXPECT_EQ(44u, at);
}

TEST_F(TabbuildProgram, ReadOnlySheetOfAnotherUserIsLeftUnchanged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  // Root writes through file modes, so the program runs as nobody: the sheet
  // is readable but not writable for it, in a directory that it can search.
  WriteHostFile(Sheet(), "an older sheet");
  fs::permissions(Sheet(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(75, RunTabbuild(/*asNobody=*/true));
  EXPECT_EQ("an older sheet", ReadHostFile(Sheet()));
  EXPECT_TRUE(std::regex_match(
      ReadHostFile(Output()),
      std::regex(RedirectedReportPattern(kTabbuildModule, "Path/File access error"))))
      << ReadHostFile(Output());
}

TEST_F(TabbuildProgram, WriteOnlySheetOfAnotherUserIsRewritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  ASSERT_EQ(0, RunTabbuild());
  const std::string sample = ReadHostFile(Sheet());
  // An older, longer sheet that the program may write but not read.
  WriteHostFile(Sheet(), std::string(1000, '\xEE'));
  fs::permissions(Sheet(),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write);
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(0, RunTabbuild(/*asNobody=*/true));
  EXPECT_EQ(sample, ReadHostFile(Sheet()));
  EXPECT_EQ("", ReadHostFile(Output()));
}

}  // namespace
