/*
 * Tests the cell record writers against the bytes they leave in an in-memory output file. Each
 * test writes through a SheetWriter on CELLS.WKS and compares what was appended since the last
 * check with records built from the worksheet fixture helpers. Reopen starts a fresh program run
 * whose writer keeps the earlier writer's column flags and writes after the file's last byte, so a
 * test can end one run with a run-time error and go on writing. NewBytes moves the seen mark, so
 * it is called once after each writer call that a test checks.
 */
#include "tabbuild/cell_writers.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/frame/program_frame.h"
#include "tests/program_test.h"
#include "tests/worksheet_fixture.h"
#include "worksheet/channel.h"

namespace {

// The expected COLW1 record: opcode 8 with a three-byte body, the column as 16 bits and the width
// as one byte.
std::string ColumnWidth(int column, int width) { return Record(8, Le16(column) + Byte(width)); }

// The writers on an open output file of the in-memory host, as the main flow
// leaves it before the first cell: a fresh program, no column flag set.
class CellWritersTest : public ProgramTest {
 protected:
  void SetUp() override {
    // With output redirected, an error report lands in host.streams.output, where the width error
    // test looks for it.
    host.streams.outputIsTerminal = false;
    Reopen();
  }

  // A new program run that goes on writing at the end of the file. The
  // column flags carry over from the run before, so that a test sees every
  // COLW1 record that its writers add.
  void Reopen() {
    host.streams.output.clear();
    Start("TABBUILD");
    auto next = std::make_unique<SheetWriter>(channels());
    // The flags are copied before the old writer is released, so a column whose COLW1 record went
    // out in an earlier run is not written again.
    if (writer_) next->ColumnWidthWritten = writer_->ColumnWidthWritten;
    writer_ = std::move(next);
    writer_->SheetFileNumber = static_cast<int16_t>(channels().NextFreeFileNumber());
    channels().OpenBinary("CELLS.WKS", writer_->SheetFileNumber);
    seen_ = Written().size();
    // seen_ + 1 puts the next write just after the last byte already in the file, so new records
    // are appended and nothing earlier is overwritten.
    channels().SeekTo(writer_->SheetFileNumber, static_cast<int32_t>(seen_) + 1);
  }

  SheetWriter& writer() { return *writer_; }

  std::string Written() const { return host.files.FileData("/work/CELLS.WKS"); }

  // The bytes written since the last call.
  std::string NewBytes() {
    std::string all = Written();
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

 private:
  std::unique_ptr<SheetWriter> writer_;
  size_t seen_ = 0;
};

TEST_F(CellWritersTest, LabelTextIsCutTo240BytesInTheCallersVariableToo) {
  struct Case {
    size_t length;
    size_t written;
  };
  // Cases on both sides of the limit: 241 and 1000 are cut to 240, and the shorter texts stay
  // whole.
  const Case cases[] = {{0, 0}, {1, 1}, {240, 240}, {241, 240}, {1000, 240}};
  int16_t column = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text;
    for (size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    std::string kept = text.substr(0, c.written);
    int16_t row = 7, width = 10;
    writer().WriteLabel(row, column, width, text);
    EXPECT_EQ(kept, text);
    // The LABEL length is the text size + 7 (format byte, column, row, prefix and closing zero),
    // for example 247 for a 240-byte text.
    EXPECT_EQ(Record(15, Cell(127, column, 7) + "'" + kept + '\0') + ColumnWidth(column, 10),
              NewBytes());
    // Each case takes a new column, so that each label adds its own COLW1 record.
    ++column;
  }
}

TEST_F(CellWritersTest, IntegerAndNumberRecordsCarryTheirValues) {
  int16_t row = -1, column = 300, width = 20, value = -1;
  writer().WriteInteger(row, column, width, value);
  // Row -1 and value -1 go out as 16-bit two's complement, so the value is FF FF.
  EXPECT_EQ(Record(13, Cell(127, 300, -1) + "\xFF\xFF") + ColumnWidth(300, 20), NewBytes());

  row = 2;
  column = 301;
  width = 8;
  std::string formatCode = "C2";
  double real = -0.1;
  writer().WriteNumber(row, column, width, formatCode, real);
  // "C2" gives the format byte 32 + 2 = 34, and the caller's code is left unchanged.
  EXPECT_EQ(Record(14, Cell(34, 301, 2) + Real(-0.1)) + ColumnWidth(301, 8), NewBytes());
  EXPECT_EQ("C2", formatCode);
}

TEST_F(CellWritersTest, FormatByteComesFromTheFirstAndLastCharacterOfTheCode) {
  struct Case {
    const char* code;
    int format;
  };
  // Only the first character is matched, case by case: "C12" takes its last digit 2, "CX" and "F9
  // " end in a non-digit and give 0, and " F5" starts with a space and gives 127.
  const Case cases[] = {
      {"F5", 5},    {"C2", 34},  {"P0", 48},  {"P9", 57},  {"F", 0},     {"C", 32},
      {"P", 48},    {"C12", 34}, {"CX", 32},  {"Fx", 0},   {"F ", 0},    {"P+", 48},
      {"C-", 32},   {"F.", 0},   {"F%", 0},   {"F&", 0},   {"f2", 127},  {"c2", 127},
      {"p2", 127},  {"X5", 127}, {"", 127},   {" F5", 127}, {"F9 ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    int16_t row = 0, column = 0, width = 9;
    std::string formatCode = c.code;
    double value = 1.5;
    writer().WriteNumber(row, column, width, formatCode, value);
    std::string bytes = NewBytes();
    // The first 17 bytes are the NUMBER record: a 4-byte header and a 13-byte body. Column 0's
    // COLW1 record follows only in the first case.
    ASSERT_GE(bytes.size(), 17u);
    EXPECT_EQ(Record(14, Cell(c.format, 0, 0) + Real(1.5)), bytes.substr(0, 17));
  }
}

TEST_F(CellWritersTest, OnlyTheFirstCellOfAColumnWritesItsWidth) {
  int16_t row = 0, column = 3, width = 12;
  std::string text = "first";
  writer().WriteLabel(row, column, width, text);
  EXPECT_EQ(Record(15, Cell(127, 3, 0) + "'first" + '\0') + ColumnWidth(3, 12), NewBytes());

  // Later cells of the column, whatever their width, add no COLW1 record.
  int16_t row2 = 1, column2 = 3, width2 = 30, value = 5;
  writer().WriteInteger(row2, column2, width2, value);
  // width2 of 30 is ignored, because column 3 already has its flag.
  EXPECT_EQ(Record(13, Cell(127, 3, 1) + Le16(5)), NewBytes());
  int16_t row3 = 2, column3 = 3, width3 = 0;
  std::string formatCode = "F1";
  double real = 2.0;
  writer().WriteNumber(row3, column3, width3, formatCode, real);
  EXPECT_EQ(Record(14, Cell(1, 3, 2) + Real(2.0)), NewBytes());
  EXPECT_EQ(0, width3);  // no COLW1 record, so no replacement either

  int16_t again = 3, againWidth = 50;
  // Called directly on a column with its flag set, the width writer adds nothing, whatever the
  // width.
  writer().WriteColumnWidth(again, againWidth);
  EXPECT_EQ("", NewBytes());
}

TEST_F(CellWritersTest, WidthZeroBecomesNineInTheCallersVariable) {
  int16_t row = 0, column = 1, width = 0;
  std::string text = "x";
  writer().WriteLabel(row, column, width, text);
  EXPECT_EQ(9, width);
  EXPECT_EQ(Record(15, Cell(127, 1, 0) + "'x" + '\0') + ColumnWidth(1, 9), NewBytes());

  int16_t column2 = 2, width2 = 0;
  writer().WriteColumnWidth(column2, width2);
  EXPECT_EQ(9, width2);
  EXPECT_EQ(ColumnWidth(2, 9), NewBytes());
}

TEST_F(CellWritersTest, EveryColumnNumberHasItsOwnFlag) {
  // Columns far outside the sheet's usual 0..40, negative ones included,
  // each get one COLW1 record; none takes another's flag.
  const int16_t columns[] = {41, -1, 32767, -32768, 0, 40, 255, 256, -41};
  // In the second pass every flag is set, so no call writes anything. Two columns that shared a
  // flag would already show in the first pass as a missing record.
  for (int pass = 0; pass < 2; ++pass) {
    for (int16_t c : columns) {
      SCOPED_TRACE(c);
      int16_t column = c, width = 11;
      writer().WriteColumnWidth(column, width);
      EXPECT_EQ(pass == 0 ? ColumnWidth(c, 11) : "", NewBytes());
    }
  }
}

TEST_F(CellWritersTest, WidthOutsideAByteEndsWithError5AfterSixBytes) {
  int16_t column = 4, width = 255;
  writer().WriteColumnWidth(column, width);
  // 255 is the largest width that still fits in the single width byte.
  EXPECT_EQ(ColumnWidth(4, 255), NewBytes());

  for (int16_t bad : {int16_t{256}, int16_t{-1}, int16_t{32767}}) {
    SCOPED_TRACE(bad);
    std::string before = Written();
    int16_t badColumn = 5, badWidth = bad;
    // The program ends; the record stays cut after its column.
    EXPECT_EQ(5, Run([&] { writer().WriteColumnWidth(badColumn, badWidth); }));
    // Only opcode 8, length 3 and column 5 remain; the width byte is never written.
    EXPECT_EQ(before + Le16(8) + Le16(3) + Le16(5), Written());
    EXPECT_FALSE(writer().ColumnWidthWritten[5]);
    EXPECT_NE(std::string::npos,
              host.streams.output.find("\r\nIllegal function call in module TABBUILD at address "));
    // A new run after the error. Column 5's flag stays clear, so the next bad width writes the
    // same six bytes again.
    Reopen();
  }
}

TEST_F(CellWritersTest, WidthErrorThroughACellWriterFollowsTheCellRecord) {
  int16_t row = 0, column = 6, width = 256, value = 99;
  EXPECT_EQ(5, Run([&] { writer().WriteInteger(row, column, width, value); }));
  // The INTEGER record is complete before the width is checked; the COLW1 record then stops after
  // column 6.
  EXPECT_EQ(Record(13, Cell(127, 6, 0) + Le16(99)) + Le16(8) + Le16(3) + Le16(6), Written());
  EXPECT_FALSE(writer().ColumnWidthWritten[6]);
}

}  // namespace
