// A large worksheet through the real tabscan with its output redirected:
// every record gives its line, across many read-ahead windows and output
// blocks, and the summary counts them all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

// Records of the generated sheet: BOF, eight COLW1 records, the cells and EOF.
constexpr int kCells = 199'990;
constexpr int kRecords = 1 + 8 + kCells + 1;

// Rows of eight cells: a label, an integer, a number, a blank, a formula with
// two bytes of code, and three more of the kinds whose body length differs
// from what is read after the cell header. Labels are short, so every record
// takes exactly one line.
std::string LargeSheet() {
  std::string file = Bof(1030);
  for (int column = 0; column < 8; ++column) {
    file += Record(8, Le16(column) + std::string(1, static_cast<char>(9 + column)));
  }
  for (int i = 0; i < kCells; ++i) {
    const int row = i / 8, column = i % 8;
    switch (column) {
      case 0: file += Record(15, Cell(127, column, row) + "'Row " + std::to_string(row) + '\0'); break;
      case 1: file += Record(13, Cell(127, column, row) + Le16(i % 65536 - 32768)); break;
      case 2: file += Record(14, Cell(0x22, column, row) + Real(i / 100.0)); break;
      case 3: file += Record(12, Cell(2, column, row)); break;
      case 4: file += Record(16, Cell(127, column, row) + Real(i * 0.5) + Le16(2) + "\x03\x03"); break;
      case 5: file += Record(14, Cell(127, column, row) + Real(1.0 / (i + 1))); break;
      case 6: file += Record(15, Cell(127, column, row) + "^" + '\0'); break;
      default: file += Record(13, Cell(127, column, row) + Le16(row)); break;
    }
  }
  return file + Eof();
}

using TabscanLarge = ProgramSession;

TEST_F(TabscanLarge, ListsEveryRecordOfALargeSheet) {
  WriteHostFile(dir / "LARGE.WK1", LargeSheet());
  SessionOptions options = WithInput(Tabscan(), "LARGE.WK1\n");
  options.stdoutFile = dir / "out";
  session.Start(options);
  std::optional<ExitStatus> status = session.WaitForExit(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(ExitStatus::Exited(0), *status);

  std::string out = Out();
  EXPECT_TRUE(out.empty() || out.ends_with("\r\n")) << "bytes after the last line end";
  std::vector<std::string> lines = OutputLines(out);
  // The prompt, one line per record, the summary.
  ASSERT_EQ(static_cast<size_t>(kRecords) + 2, lines.size());
  EXPECT_EQ(kPrompt, lines.front());
  EXPECT_EQ("BOF:  Lotus 123 version 2.0, 2.1, or Symphony version 1.1", lines[1]);
  // The last cell: column 5 of row 24998, then the EOF record.
  EXPECT_EQ("Number:  127  Row = 24998   Col = 5        5.000250012500625D-06 ",
            lines[lines.size() - 3]);
  EXPECT_EQ("Opcode:  1 ", lines[lines.size() - 2]);
  EXPECT_EQ(RecordsProcessed(kRecords) + " ", lines.back());
}

}  // namespace
