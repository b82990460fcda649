#include "bench/worksheet_generator.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// splitmix64: small, fast, and the same sequence everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 <= result < n.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // 0 <= result < 1 with 53 random bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

constexpr int16_t kBof = 0;
constexpr int16_t kEof = 1;
constexpr int16_t kColumnWidth = 8;
constexpr int16_t kBlank = 12;
constexpr int16_t kInteger = 13;
constexpr int16_t kNumber = 14;
constexpr int16_t kLabel = 15;
constexpr int16_t kFormula = 16;

constexpr std::array<std::string_view, 32> kWords = {
    "Total",   "North",  "South",    "East",    "West",  "Sales",   "Cost",   "Margin",
    "Q1",      "Q2",     "Q3",       "Q4",      "Plan",  "Actual",  "Budget", "Variance",
    "Rent",    "Travel", "Supplies", "Payroll", "Tax",   "Net",     "Gross",  "Region",
    "Account", "Office", "Customer", "Invoice", "Paid",  "Pending", "Notes",  "Misc."};

// Collects the bytes of the file and hands them on in pieces.
class Writer {
 public:
  explicit Writer(const std::function<void(std::string_view)>& sink) : sink_(sink) {
    buffer_.reserve(kPiece + 512);
  }
  ~Writer() { Flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void U8(int value) { buffer_ += static_cast<char>(value & 0xFF); }
  void Le16(int value) {
    U8(value);
    U8(value >> 8);
  }
  void Real(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) U8(static_cast<int>(bits >> (8 * i)));
  }
  void Text(std::string_view text) { buffer_.append(text); }
  void Header(int16_t opcode, int length) {
    Le16(opcode);
    Le16(length);
  }
  void Cell(int format, int column, int row) {
    U8(format);
    Le16(column);
    Le16(row);
  }
  // Ends a record: passes the bytes on once a piece is full.
  void EndRecord() {
    if (buffer_.size() >= kPiece) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    total_ += static_cast<int64_t>(buffer_.size());
    sink_(buffer_);
    buffer_.clear();
  }
  int64_t Total() const { return total_ + static_cast<int64_t>(buffer_.size()); }

 private:
  static constexpr size_t kPiece = 16 * 1024;
  const std::function<void(std::string_view)>& sink_;
  std::string buffer_;
  int64_t total_ = 0;
};

// A real as a spreadsheet holds it: amounts of money, whole numbers, full
// 16-digit fractions, percentages, and now and then a very large or very
// small value that prints in the exponent form.
double MakeValue(Random& random) {
  int kind = random.Below(100);
  double sign = random.Below(10) == 0 ? -1.0 : 1.0;
  if (kind < 35) return sign * random.Below(10'000'000) / 100.0;
  if (kind < 55) return sign * random.Below(1'000'000);
  if (kind < 80) return sign * random.Unit() * 1000.0;
  if (kind < 92) return random.Below(10'000) / 10'000.0;
  // Through the decimal text, so that the value does not depend on how the
  // host computes powers of ten.
  char text[40];
  std::snprintf(text, sizeof text, "%d.%06de%d", 1 + random.Below(9), random.Below(1'000'000),
                random.Below(61) - 30);
  return sign * std::strtod(text, nullptr);
}

int MakeInteger(Random& random) {
  int kind = random.Below(10);
  if (kind < 6) return random.Below(1000);
  if (kind < 9) return random.Below(32768);
  return -random.Below(32768) - 1;
}

std::string MakeLabel(Random& random) {
  std::string text;
  int r = random.Below(10);
  text += r < 8 ? '\'' : r < 9 ? '"' : '^';
  // Mostly a few words; one label in a hundred is a long note that does not
  // fit after the label's column and starts a row of its own.
  int words = random.Below(100) == 0 ? 8 + random.Below(6) : 1 + random.Below(3);
  for (int w = 0; w < words; ++w) {
    if (w > 0) text += ' ';
    text += kWords[static_cast<size_t>(random.Below(static_cast<int>(kWords.size())))];
  }
  if (random.Below(4) == 0) text += " " + std::to_string(random.Below(10'000));
  return text;
}

// Formula code: a product of two cells of the row, a sum over a range of the
// row, or a cell times a constant; each ends with the return code.
void WriteFormula(Writer& out, Random& random, int format, int column, int row) {
  int kind = random.Below(3);
  int size = kind == 2 ? 16 : 12;
  out.Header(kFormula, 15 + size);
  out.Cell(format, column, row);
  out.Real(MakeValue(random));
  out.Le16(size);
  int left = column > 0 ? random.Below(column) : 0;
  switch (kind) {
    case 0:  // +left*right
      out.U8(0x01);
      out.Le16(left);
      out.Le16(row);
      out.U8(0x01);
      out.Le16(column > 1 ? random.Below(column) : 0);
      out.Le16(row);
      out.U8(0x0B);
      break;
    case 1:  // @SUM(left..column-1)
      out.U8(0x02);
      out.Le16(left);
      out.Le16(row);
      out.Le16(column > 0 ? column - 1 : 0);
      out.Le16(row);
      out.U8(0x50);
      out.U8(1);
      break;
    default:  // +left*constant
      out.U8(0x01);
      out.Le16(left);
      out.Le16(row);
      out.U8(0x00);
      out.Real(1.0 + random.Below(100) / 100.0);
      out.U8(0x0B);
      break;
  }
  out.U8(0x03);
}

int NumberFormat(Random& random) {
  int r = random.Below(10);
  if (r < 5) return 127;
  if (r < 7) return 0x02;  // fixed, 2 places
  if (r < 9) return 0x22;  // currency, 2 places
  return 0x31;             // percent, 1 place
}

}  // namespace

GeneratedCounts GenerateWorksheet(int64_t records, uint64_t seed,
                                  const std::function<void(std::string_view)>& sink) {
  if (records <= kGeneratedOverhead) throw std::invalid_argument("too few records");
  const int64_t cells = records - kGeneratedOverhead;
  if ((cells + kGeneratedColumns - 1) / kGeneratedColumns > 32767) {
    throw std::invalid_argument("too many records for the row numbers");
  }
  Random random(seed);
  Writer out(sink);
  GeneratedCounts counts;

  out.Header(kBof, 2);
  out.Le16(1030);
  for (int column = 0; column < kGeneratedColumns; ++column) {
    out.Header(kColumnWidth, 3);
    out.Le16(column);
    out.U8(column == 0 ? 16 : 9 + random.Below(8));
    out.EndRecord();
  }
  for (int64_t i = 0; i < cells; ++i) {
    int row = static_cast<int>(i / kGeneratedColumns);
    int column = static_cast<int>(i % kGeneratedColumns);
    int kind = column == 0 ? 0 : random.Below(100);
    if (kind < 24) {
      std::string label = MakeLabel(random);
      out.Header(kLabel, static_cast<int>(label.size()) + 6);
      out.Cell(127, column, row);
      out.Text(label);
      out.U8(0);
      ++counts.labels;
    } else if (kind < 42) {
      out.Header(kInteger, 7);
      out.Cell(127, column, row);
      out.Le16(MakeInteger(random));
      ++counts.integers;
    } else if (kind < 74) {
      out.Header(kNumber, 13);
      out.Cell(NumberFormat(random), column, row);
      out.Real(MakeValue(random));
      ++counts.numbers;
    } else if (kind < 90) {
      WriteFormula(out, random, random.Below(2) == 0 ? 127 : 0x02, column, row);
      ++counts.formulas;
    } else {
      out.Header(kBlank, 5);
      out.Cell(NumberFormat(random), column, row);
      ++counts.blanks;
    }
    out.EndRecord();
  }
  out.Header(kEof, 0);
  out.Flush();
  counts.records = records;
  counts.bytes = out.Total();
  return counts;
}

std::string GenerateWorksheetBytes(int64_t records, uint64_t seed) {
  std::string bytes;
  GenerateWorksheet(records, seed, [&](std::string_view piece) { bytes.append(piece); });
  return bytes;
}
