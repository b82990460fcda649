#include "tabscan/dump.h"

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/frame/program_frame.h"
#include "tests/program_test.h"
#include "tests/worksheet_fixture.h"

namespace {

using namespace std::string_literals;

class DumpTest : public ProgramTest {
 protected:
  // Dumps file contents with standard output redirected; returns the exit
  // status (-1 when the dump returned).
  int DumpRedirected(const std::string& contents) {
    host.streams.outputIsTerminal = false;
    host.files.AddFile("/work/SHEET.WKS", contents);
    Start();
    return Run([this] { DumpWorksheet(console(), channels(), "sheet.wks"); });
  }
  std::vector<std::string> Lines() { return ::OutputLines(host.streams.output); }
};

TEST_F(DumpTest, SampleSheet) {
  std::string sheet = SampleSheet();
  ASSERT_EQ(664u, sheet.size());
  EXPECT_EQ(-1, DumpRedirected(sheet));
  std::vector<std::string> lines = Lines();
  const std::vector<std::string> first14 = {
      "BOF:  Lotus 123 version 1.0 or 1A",
      "Label:   127  Row = 0       Col = 0       'This is a Label",
      "Opcode:  8 ",
      "Label:   127  Row = 0       Col = 1       'So's This",
      "Opcode:  8 ",
      "Integer: 127  Row = 0       Col = 2        12345 ",
      "Opcode:  8 ",
      "Number:  34   Row = 0       Col = 3        57.23 ",
      "Opcode:  8 ",
      "Number:  5    Row = 0       Col = 4        12.3456789 ",
      "Opcode:  8 ",
      "Integer: 127  Row = 0       Col = 6        99 ",
      "Opcode:  8 ",
      "Label:   127  Row = 1       Col = 0       'This is a Label",
  };
  ASSERT_EQ(45u, lines.size());
  EXPECT_EQ(first14, std::vector<std::string>(lines.begin(), lines.begin() + 14));
  EXPECT_EQ("Opcode:  1 ", lines[43]);
  EXPECT_EQ("Number of Records Processed = 44 ", lines[44]);
  EXPECT_TRUE(host.streams.output.ends_with("\r\n"));
}

struct LineCase {
  const char* name;
  std::string record;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class DumpLineTest : public DumpTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DumpLineTest, ShowsTheRecord) {
  const LineCase& c = GetParam();
  EXPECT_EQ(-1, DumpRedirected(c.record + Eof() + "never read"));
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(3u, lines.size()) << host.streams.output;
  EXPECT_EQ(c.line, lines[0]);
  EXPECT_EQ("Number of Records Processed = 2 ", lines[2]);
}

const LineCase kLineCases[] = {
    {"Blank", Record(12, Cell(127, 0, 0)), "Blank:   127  Row = 0       Col = 0 "},
    {"BlankNegativeAddress", Record(12, Cell(0, -1, -32768)),
     "Blank:   0    Row =-32768   Col =-1 "},
    {"IntegerFormat255", Record(13, Cell(255, 2, 9) + Le16(-1)),
     "Integer: 255  Row = 9       Col = 2       -1 "},
    {"Number", Record(14, Cell(2, 40, 8191) + Real(-1.5e-7)),
     "Number:  2    Row = 8191    Col = 40      -.00000015 "},
    {"NumberInfinity", Record(14, Cell(127, 0, 0) + Real(1e308 * 10)),
     "Number:  127  Row = 0       Col = 0        1.#INF "},
    {"Label", Record(15, Cell(127, 3, 4) + "^centred" + '\0'),
     "Label:   127  Row = 4       Col = 3       ^centred"},
    {"EmptyLabel", Record(15, Cell(127, 0, 0) + '\0'), "Label:   127  Row = 0       Col = 0       "},
    {"Formula", Record(16, Cell(127, 1, 2) + Real(3) + Le16(4) + "\x01\x02\x03\x03"),
     "Formula: 127  Row = 2       Col = 1        3 "},
    {"Version1029", Bof(1029), "BOF:  Lotus Symphony version 1.0"},
    {"Version1030", Bof(1030), "BOF:  Lotus 123 version 2.0, 2.1, or Symphony version 1.1"},
    {"ColumnWidth", Record(8, Le16(0) + "\x10"), "Opcode:  8 "},
    {"UnknownOpcode", Record(0x5401, "abc"), "Opcode:  21505 "},
    {"NegativeOpcode", Record(0x8000, "abc"), "Opcode: -32768 "},
    // Fixed-size kinds read their own size whatever the length says.
    {"BofWithLongLength", Le16(0) + Le16(7) + Le16(1028), "BOF:  Lotus 123 version 1.0 or 1A"},
    {"NumberWithShortLength", Le16(14) + Le16(2) + Cell(1, 2, 3) + Real(0.25),
     "Number:  1    Row = 3       Col = 2        .25 "},
};

INSTANTIATE_TEST_SUITE_P(Dump, DumpLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The file is read ahead in windows of 64 KiB, and a record that the window
// holds whole is taken from it in one piece. A record that runs past the
// window's end, at any byte, shows the same line.
TEST_P(DumpLineTest, ShowsTheRecordAcrossTheEndOfAReadAhead) {
  const LineCase& c = GetParam();
  constexpr int kWindow = 64 * 1024;
  // Three records of an unknown kind (a length fits in 15 bits) fill the
  // bytes between the BOF record and the record of the case.
  const std::string bof = Bof();
  for (int before = 0; before <= static_cast<int>(c.record.size()); ++before) {
    SCOPED_TRACE(before);
    const int filler = kWindow - before - static_cast<int>(bof.size()) - 3 * 4;
    std::string sheet = bof + Record(0x50, std::string(30000, 'x')) +
                        Record(0x50, std::string(30000, 'y')) +
                        Record(0x50, std::string(filler - 60000, 'z'));
    ASSERT_EQ(kWindow - before, static_cast<int>(sheet.size()));
    sheet += c.record + Eof();
    RenewHost();
    EXPECT_EQ(-1, DumpRedirected(sheet));
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(7u, lines.size()) << host.streams.output;
    EXPECT_EQ(c.line, lines[4]);
    EXPECT_EQ("Number of Records Processed = 6 ", lines[6]);
  }
}

TEST_F(DumpTest, EofWithABodyIsSkippedAndEndsTheWalk) {
  EXPECT_EQ(-1, DumpRedirected(Bof() + Record(1, "xyz") + Record(12, Cell(1, 1, 1))));
  EXPECT_EQ((std::vector<std::string>{"BOF:  Lotus 123 version 1.0 or 1A", "Opcode:  1 ",
                                      "Number of Records Processed = 2 "}),
            Lines());
}

TEST_F(DumpTest, UnknownVersionEndsTheWalkWithoutSummary) {
  for (int version : {1027, 1031, -4}) {
    host.streams.output.clear();
    EXPECT_EQ(-1, DumpRedirected(Bof() + Record(12, Cell(0, 0, 0)) + Bof(version) + Eof()));
    EXPECT_EQ((std::vector<std::string>{"BOF:  Lotus 123 version 1.0 or 1A",
                                        "Blank:   0    Row = 0       Col = 0 ",
                                        "NOT a Lotus File !"}),
              Lines())
        << version;
    channels().CloseAll();
  }
}

TEST_F(DumpTest, WalkWithoutLeadingBof) {
  EXPECT_EQ(-1, DumpRedirected(Record(255, "\x01\x02") + Eof()));
  EXPECT_EQ("Opcode:  255 ", Lines()[0]);
}

TEST_F(DumpTest, CountsPastSixteenBits) {
  std::string file = Bof();
  for (int i = 0; i < 39998; ++i) file += Record(12, Cell(127, 0, 0));
  EXPECT_EQ(-1, DumpRedirected(file + Eof()));
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(40001u, lines.size());
  EXPECT_EQ("Number of Records Processed = 40000 ", lines.back());
}

struct FailureCase {
  const char* name;
  std::string file;
  int error;
  size_t linesBefore;  // record lines shown before the report
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DumpFailureTest : public DumpTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DumpFailureTest, EndsWithItsRunTimeError) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(c.error, DumpRedirected(c.file));
  std::vector<std::string> lines = Lines();
  // The lines, an empty line from the report's own line end, the report.
  ASSERT_EQ(c.linesBefore + 2, lines.size()) << host.streams.output;
  EXPECT_EQ("", lines[c.linesBefore]);
  EXPECT_TRUE(lines.back().find(" in module TABSCAN  at address ") != std::string::npos)
      << lines.back();
}

const FailureCase kFailureCases[] = {
    // A file that ends before its EOF record shows no invented bytes.
    {"EmptyFile", "", 62, 0},
    {"CutInHeader", Bof() + "\x0c", 62, 1},
    {"CutInBody", Bof() + Record(14, Cell(127, 0, 0) + Real(1)).substr(0, 10), 62, 1},
    {"CutBeforeLabelEnd", Bof() + Record(15, Cell(127, 0, 0) + "'ab" + '\0').substr(0, 12), 62, 1},
    {"NoEofRecord", Bof() + Record(12, Cell(127, 0, 0)), 62, 2},
    {"FormulaRunsPastTheEnd", Bof() + Record(16, Cell(127, 0, 0) + Real(1) + Le16(100)), 62, 2},
    // The format has no negative sizes: no walking backwards.
    {"NegativeFormulaSize", Bof() + Record(16, Cell(127, 0, 0) + Real(1) + Le16(-15)) + Eof(), 63,
     1},
    {"FormulaSizeOfAllOnes", Bof() + Record(16, Cell(127, 0, 0) + Real(1) + Le16(-1)) + Eof(), 63,
     1},
    {"LabelShorterThanItsHeader", Bof() + Le16(15) + Le16(5) + Cell(127, 0, 0) + Eof(), 5, 1},
    {"NegativeLength", Bof() + Le16(99) + Le16(-1) + Eof(), 5, 1},
};

INSTANTIATE_TEST_SUITE_P(Dump, DumpFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DumpTest, MissingFileIsNotCreated) {
  host.streams.outputIsTerminal = false;
  Start();
  EXPECT_EQ(53, Run([this] { DumpWorksheet(console(), channels(), "nothere.wks"); }));
  EXPECT_FALSE(host.files.Exists("/work/NOTHERE.WKS"));
}

// The screen route: a pause after each screenful.
class DumpScreenTest : public DumpTest {
 protected:
  void StartWithBlanks(int count, const std::string& tail = Eof()) {
    host.files.AddFile("/work/SHEET.WKS", BlankSheet(count, tail));
    Start();
  }
};

TEST_F(DumpScreenTest, PausesAfterRow21AndGoesOnAfterAKey) {
  StartWithBlanks(25);
  host.terminal.TypeKeys("\x1bOP");  // F1
  EXPECT_EQ(-1, Run([this] {
    console().ClearScreen();
    DumpWorksheet(console(), channels(), "SHEET.WKS");
  }));
  // After the key the screen was cleared: the rest starts on row 1.
  EXPECT_EQ("Blank:   127  Row = 21      Col = 0", screen().RowText(1));
  EXPECT_EQ("Blank:   127  Row = 25      Col = 0", screen().RowText(5));
  EXPECT_EQ("Opcode:  1", screen().RowText(6));
  EXPECT_EQ("Number of Records Processed = 27", screen().RowText(7));
}

TEST_F(DumpScreenTest, EscAtThePauseEndsTheWalkWithoutCountingTheRecord) {
  StartWithBlanks(25);
  host.terminal.TypeKeys("\x1b");
  host.terminal.Pause();
  EXPECT_EQ(-1, Run([this] {
    console().ClearScreen();
    DumpWorksheet(console(), channels(), "SHEET.WKS");
  }));
  // The summary follows the pause line on the same screen; its line end on
  // the last row of the text area scrolls the screen up by one.
  EXPECT_EQ("Blank:   127  Row = 20      Col = 0", screen().RowText(20));
  EXPECT_EQ("", screen().RowText(21));
  EXPECT_EQ("Press <ESC> to end or any other key for more . . .", screen().RowText(22));
  EXPECT_EQ("Number of Records Processed = 20", screen().RowText(23));
  EXPECT_EQ(24, console().CursorRow());
}

// No key can come any more (the terminal has gone): the run ends at the
// pause, without the summary, instead of waiting for ever.
TEST_F(DumpScreenTest, TerminalGoneAtThePauseEndsTheRun) {
  StartWithBlanks(25);
  EXPECT_EQ(0, Run([this] {
    console().ClearScreen();
    DumpWorksheet(console(), channels(), "SHEET.WKS");
  }));
  EXPECT_EQ("Press <ESC> to end or any other key for more . . .", screen().RowText(23));
  EXPECT_EQ(std::string::npos, ScreenText().find("Number of Records Processed"));
}

TEST_F(DumpScreenTest, UserBreakAtThePauseIsNoKey) {
  StartWithBlanks(20);
  host.process.RaiseBreak();
  host.terminal.TypeKeys("x");
  EXPECT_EQ(-1, Run([this] {
    console().ClearScreen();
    DumpWorksheet(console(), channels(), "SHEET.WKS");
  }));
  EXPECT_EQ("Opcode:  1", screen().RowText(1));
  EXPECT_EQ("Number of Records Processed = 22", screen().RowText(2));
}

TEST_F(DumpScreenTest, LongLabelStartsOnTheNextRow) {
  host.files.AddFile("/work/SHEET.WKS",
               Bof() + Record(15, Cell(127, 0, 0) + "'" + std::string(38, 'x') + '\0') +
                   Record(15, Cell(127, 0, 0) + "'" + std::string(37, 'y') + '\0') + Eof());
  Start();
  EXPECT_EQ(-1, Run([this] {
    console().ClearScreen();
    DumpWorksheet(console(), channels(), "SHEET.WKS");
  }));
  EXPECT_EQ("Label:   127  Row = 0       Col = 0", screen().RowText(2));
  EXPECT_EQ("'" + std::string(38, 'x'), screen().RowText(3));
  EXPECT_EQ("Label:   127  Row = 0       Col = 0       '" + std::string(37, 'y'),
            screen().RowText(4));
}

constexpr char kPauseLine[] = "Press <ESC> to end or any other key for more . . .";

struct PageCase {
  const char* name;
  TerminalSize size;
  int pauseRow;  // where the first pause line starts
};

// Whatever the window, the pause comes before a record line would scroll
// off the screen unseen: walking 62 records with a key at every pause, the
// text area never scrolls. Esc at the first pause shows where it stood (the
// summary's line end below it may scroll the screen by one).
TEST_F(DumpScreenTest, ThePauseComesBeforeARecordLineScrollsAway) {
  const PageCase cases[] = {
      {"25 rows: after row 21 as designed", {80, 25}, 23},
      {"more rows: still after row 21", {80, 40}, 23},
      {"20 rows", {80, 20}, 18},
      {"10 rows", {80, 10}, 8},
      {"6 rows", {80, 6}, 4},
      {"40 columns: record lines and the pause line take two rows", {40, 20}, 17},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool escAtTheFirstPause : {false, true}) {
      RenewHost();
      host.terminal.size = c.size;
      host.terminal.TypeKeys(escAtTheFirstPause ? "\x1b" : std::string(40, 'x'));
      StartWithBlanks(60);
      EXPECT_EQ(-1, Run([this] {
        console().ClearScreen();
        DumpWorksheet(console(), channels(), "SHEET.WKS");
      }));
      if (escAtTheFirstPause) {
        int scrolled = static_cast<int>(screen().ScrollCount());
        EXPECT_LE(scrolled, 1);
        EXPECT_TRUE(screen().RowText(c.pauseRow - scrolled).starts_with("Press <ESC> to end"))
            << ScreenText();
      } else {
        EXPECT_EQ(0, screen().ScrollCount());
        EXPECT_NE(std::string::npos, ScreenText().find("Number of Records Processed = 62"));
      }
    }
  }
}

TEST_F(DumpScreenTest, ATinyScreenStillPausesAndEnds) {
  for (int rows : {2, 3, 4}) {
    SCOPED_TRACE(rows);
    RenewHost();
    host.terminal.size = {80, rows};
    host.terminal.TypeKeys(std::string(10, 'x'));
    StartWithBlanks(5);
    EXPECT_EQ(-1, Run([this] {
      console().ClearScreen();
      DumpWorksheet(console(), channels(), "SHEET.WKS");
    }));
    // With a text area of one row the summary's own line end scrolls it away.
    if (rows > 2) {
      EXPECT_NE(std::string::npos, ScreenText().find("Number of Records Processed = 7"));
    }
    // A pause after every record line.
    EXPECT_EQ(3u, host.terminal.keys.size());
  }
}

// A window that gets shorter at a pause: the next page pauses for the new
// number of rows.
TEST_F(DumpScreenTest, ThePagesFollowANewWindowSize) {
  host.terminal.Resize({80, 10});
  host.terminal.TypeKeys("x\x1b");
  StartWithBlanks(60);
  EXPECT_EQ(-1, Run([this] {
    console().ClearScreen();
    DumpWorksheet(console(), channels(), "SHEET.WKS");
  }));
  // Page 1: the BOF record and blanks 1..20; page 2: blanks 21..26, the
  // empty row and the pause line, then Esc and the summary, which scrolls.
  EXPECT_EQ("Blank:   127  Row = 22      Col = 0\n"
            "Blank:   127  Row = 23      Col = 0\n"
            "Blank:   127  Row = 24      Col = 0\n"
            "Blank:   127  Row = 25      Col = 0\n"
            "Blank:   127  Row = 26      Col = 0\n"
            "\n" +
                std::string(kPauseLine) + "\n" + "Number of Records Processed = 26\n\n",
            ScreenText());
}

// The host fails under the dump: a device error in the middle of the file,
// and a failure to close it after the summary. The run ends with the
// error's report, every line shown before the fault is kept, and the
// terminal is restored.
constexpr char kPath[] = "/work/SHEET.WKS";

// The offset of byte `at` of blank record `index` (1-based).
int64_t InBlank(int index, int at) { return 6 + 9 * (index - 1) + at; }

bool IsReport(const std::string& line, const std::string& text) {
  return line.starts_with(text + " in module TABSCAN  at address ") &&
         line.size() == text.size() + 31 + 9;
}

// The terminal is back in its mode with the cursor shown.
void ExpectTerminalRestored(const MemoryHost& host) {
  EXPECT_FALSE(host.terminal.rawMode);
  size_t shown = host.terminal.output.rfind("\x1b[?25h");
  size_t hidden = host.terminal.output.rfind("\x1b[?25l");
  EXPECT_TRUE(hidden == std::string::npos || (shown != std::string::npos && shown > hidden));
}

struct ReadFaultCase {
  const char* name;
  int64_t offset;   // the damaged byte
  int linesBefore;  // record lines that come before the record that holds it
};
void PrintTo(const ReadFaultCase& c, std::ostream* out) { *out << c.name; }

class DumpReadFaultTest : public DumpTest,
                          public ::testing::WithParamInterface<ReadFaultCase> {};

// The file is larger than any read-ahead, so the fault may lie in a later
// part of it.
constexpr int kBlanks = 12000;

TEST_P(DumpReadFaultTest, DeviceErrorEndsTheDumpAfterTheRecordsBeforeIt) {
  const ReadFaultCase& c = GetParam();
  host.streams.outputIsTerminal = false;
  host.files.AddFile(kPath, BlankSheet(kBlanks));
  host.files.readFaultOffset = c.offset;
  Start();
  EXPECT_EQ(57, Run([this] { DumpWorksheet(console(), channels(), "SHEET.WKS"); }));
  std::vector<std::string> lines = OutputLines(host.streams.output);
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
  EXPECT_EQ(0, host.files.OpenHandles());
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

TEST_F(DumpTest, DeviceErrorOnTheScreenThenTheKeyWait) {
  host.files.AddFile(kPath, BlankSheet(5));
  host.files.readFaultOffset = InBlank(3, 4);
  host.terminal.TypeKeys("k");
  Start();
  EXPECT_EQ(57, Run([this] {
              console().ClearScreen();
              DumpWorksheet(console(), channels(), "SHEET.WKS");
            }));
  EXPECT_EQ("BOF:  Lotus 123 version 1.0 or 1A", screen().RowText(1));
  EXPECT_EQ("Blank:   127  Row = 2       Col = 0", screen().RowText(3));
  EXPECT_EQ("", screen().RowText(4));
  EXPECT_TRUE(IsReport(screen().RowText(5), "Device I/O error")) << screen().RowText(5);
  EXPECT_EQ("Hit any key to return to system", screen().RowText(7));
  EXPECT_TRUE(host.terminal.keys.empty());
  EXPECT_EQ(0, host.files.OpenHandles());
  ExpectTerminalRestored(host);
}

TEST_F(DumpTest, FailedCloseAfterTheSummaryIsReported) {
  host.streams.outputIsTerminal = false;
  host.files.AddFile(kPath, BlankSheet(2));
  host.files.nextCloseError = EIO;
  Start();
  EXPECT_EQ(57, Run([this] { DumpWorksheet(console(), channels(), "SHEET.WKS"); }));
  std::vector<std::string> lines = OutputLines(host.streams.output);
  ASSERT_EQ(7u, lines.size()) << host.streams.output;
  EXPECT_EQ("Opcode:  1 ", lines[3]);
  EXPECT_EQ("Number of Records Processed = 4 ", lines[4]);
  EXPECT_EQ("", lines[5]);
  EXPECT_TRUE(IsReport(lines[6], "Device I/O error")) << lines[6];
  EXPECT_EQ(0, host.files.OpenHandles());
}

}  // namespace
