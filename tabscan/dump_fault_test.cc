// The dump when the host fails under it: a device error in the middle of the
// file, and a failure to close it after the summary. The run ends with the
// error's report, every line shown before the fault is kept, and the
// terminal is restored.
#include <cerrno>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "tabscan/dump.h"
#include "tests/program_test.h"
#include "tests/worksheet_fixture.h"

namespace {

constexpr char kPath[] = "/work/SHEET.WKS";

// A BOF record (6 bytes), then blank cells of 9 bytes each in rows 1, 2,
// ..., then the EOF record.
std::string Blanks(int count) {
  std::string file = Bof();
  for (int i = 1; i <= count; ++i) file += Record(12, Cell(127, 0, i));
  return file + Eof();
}

// The offset of byte `at` of blank record `index` (1-based).
int64_t InBlank(int index, int at) { return 6 + 9 * (index - 1) + at; }

bool IsReport(const std::string& line, const std::string& text) {
  return line.starts_with(text + " in module TABSCAN  at address ") &&
         line.size() == text.size() + 31 + 9;
}

class DumpFaultTest : public ProgramTest {
 protected:
  void ExpectTerminalRestored() {
    EXPECT_FALSE(host.rawMode);
    size_t shown = host.consoleOutput.rfind("\x1b[?25h");
    size_t hidden = host.consoleOutput.rfind("\x1b[?25l");
    EXPECT_TRUE(hidden == std::string::npos || (shown != std::string::npos && shown > hidden));
  }
};

struct ReadFaultCase {
  const char* name;
  int64_t offset;   // the damaged byte
  int linesBefore;  // record lines that come before the record that holds it
};
void PrintTo(const ReadFaultCase& c, std::ostream* out) { *out << c.name; }

class DumpReadFaultTest : public DumpFaultTest,
                          public ::testing::WithParamInterface<ReadFaultCase> {};

// The file is larger than any read-ahead, so the fault may lie in a later
// part of it.
constexpr int kBlanks = 12000;

TEST_P(DumpReadFaultTest, DeviceErrorEndsTheDumpAfterTheRecordsBeforeIt) {
  const ReadFaultCase& c = GetParam();
  host.stdoutIsConsole = false;
  host.AddFile(kPath, Blanks(kBlanks));
  host.readFaultOffset = c.offset;
  Start();
  EXPECT_EQ(57, Run([] { DumpWorksheet("SHEET.WKS"); }));
  std::vector<std::string> lines = OutputLines(host.stdoutOutput);
  ASSERT_EQ(static_cast<size_t>(c.linesBefore) + 2, lines.size());
  if (c.linesBefore > 0) {
    EXPECT_EQ("BOF:  Lotus 123 version 1.0 or 1A", lines[0]);
    if (c.linesBefore > 1) {
      EXPECT_EQ("Blank:   127  Row = " + std::to_string(c.linesBefore - 1),
                lines[c.linesBefore - 1].substr(0, 20 + std::to_string(c.linesBefore - 1).size()));
    }
  }
  EXPECT_EQ("", lines[c.linesBefore]);
  EXPECT_TRUE(IsReport(lines.back(), "Device I/O error")) << lines.back();
  EXPECT_EQ(0, host.OpenHandles());
}

const ReadFaultCase kReadFaultCases[] = {
    {"InTheVersionWord", 5, 0},
    {"InACellHeader", InBlank(3, 6), 3},
    {"InARecordHeader", InBlank(6, 1), 6},
    {"AtTheStartOfARecord", InBlank(6, 0), 6},
    {"FarIntoTheFile", InBlank(7000, 8), 7000},
    {"PastTheFirst64Kilobytes", InBlank(9000, 3), 9000},
    {"InTheEofRecord", InBlank(kBlanks + 1, 2), kBlanks + 1},
};

INSTANTIATE_TEST_SUITE_P(Dump, DumpReadFaultTest, ::testing::ValuesIn(kReadFaultCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DumpFaultTest, DeviceErrorOnTheScreenThenTheKeyWait) {
  host.AddFile(kPath, Blanks(5));
  host.readFaultOffset = InBlank(3, 4);
  host.TypeKeys("k");
  Start();
  EXPECT_EQ(57, Run([] {
              ClearScreen();
              DumpWorksheet("SHEET.WKS");
            }));
  EXPECT_EQ("BOF:  Lotus 123 version 1.0 or 1A", ScreenRowText(1));
  EXPECT_EQ("Blank:   127  Row = 2       Col = 0", ScreenRowText(3));
  EXPECT_EQ("", ScreenRowText(4));
  EXPECT_TRUE(IsReport(ScreenRowText(5), "Device I/O error")) << ScreenRowText(5);
  EXPECT_EQ("Hit any key to return to system", ScreenRowText(7));
  EXPECT_TRUE(host.keys.empty());
  EXPECT_EQ(0, host.OpenHandles());
  ExpectTerminalRestored();
}

TEST_F(DumpFaultTest, FailedCloseAfterTheSummaryIsReported) {
  host.stdoutIsConsole = false;
  host.AddFile(kPath, Blanks(2));
  host.nextCloseError = EIO;
  Start();
  EXPECT_EQ(57, Run([] { DumpWorksheet("SHEET.WKS"); }));
  std::vector<std::string> lines = OutputLines(host.stdoutOutput);
  ASSERT_EQ(7u, lines.size()) << host.stdoutOutput;
  EXPECT_EQ("Opcode:  1 ", lines[3]);
  EXPECT_EQ("Number of Records Processed = 4 ", lines[4]);
  EXPECT_EQ("", lines[5]);
  EXPECT_TRUE(IsReport(lines[6], "Device I/O error")) << lines[6];
  EXPECT_EQ(0, host.OpenHandles());
}

}  // namespace
