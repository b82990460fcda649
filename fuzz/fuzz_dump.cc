// The worksheet dump over arbitrary file bytes. The input is the whole
// worksheet file. Each input is dumped twice on a fresh in-memory host:
// - on the standard-output route without a console, as `tabscan > file`
//   runs, and
// - on the screen of a console whose size depends on the input's length
//   (from 1 x 2 to 255 x 50), with a key typed at every pause.
// Both runs must end the way an independent walk of the same bytes says:
// the summary with the right count, "NOT a Lotus File !", or the run-time
// error of the record that fails, with every file closed, the terminal mode
// restored and nothing but glyphs and the console's own control sequences
// sent to the terminal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/fuzz_program.h"
#include "runtime/console/console.h"
#include "runtime/console/number_form.h"
#include "runtime/frame/program_frame.h"
#include "runtime/frame/run_time_error.h"
#include "runtime/host/memory_host.h"
#include "tabscan/dump.h"

namespace {

constexpr char kPath[] = "/work/SHEET.WKS";
constexpr char kName[] = "sheet.wks";

// How a walk of the file ends, worked out from the bytes alone.
struct Outcome {
  enum class End { Summary, NotLotus, Error } end = End::Summary;
  int error = 0;     // the run-time error number for End::Error
  long records = 0;  // records counted before the end
  // What the standard-output route must show, up to the location of a
  // run-time error's report.
  std::string output;
};

// The standard-output route of an 80-column console, written out on its
// own: the fit rule, the print zones and the control codes by the output
// column.
class Printout {
 public:
  explicit Printout(std::string* out) : out_(out) {}

  void String(std::string_view text, PrintMode mode) {
    const int used = column_ - 1;
    if (used > 0 && (used > kWidth || kWidth - used < static_cast<int>(text.size()))) LineEnd();
    for (char c : text) Character(static_cast<uint8_t>(c));
    if (mode == PrintMode::NextZone) {
      const int u = column_ - 1;
      const int p = 14 - u % 14;
      if (u <= kWidth && kWidth - u >= p + 14) {
        for (int i = 0; i < p; ++i) Character(' ');
      } else if (u != 0) {
        LineEnd();
      }
    } else if (mode == PrintMode::EndLine) {
      LineEnd();
    }
  }
  void Integer(int64_t value, PrintMode mode) {
    char text[kNumberFormRoom];
    String(std::string_view(text, FormatInteger(value, text)), mode);
  }
  void Real(double value, PrintMode mode) {
    char text[kNumberFormRoom];
    String(std::string_view(text, FormatReal(value, text)), mode);
  }

 private:
  static constexpr int kWidth = 80;

  void LineEnd() {
    *out_ += "\r\n";
    column_ = 1;
  }
  void Character(uint8_t c) {
    switch (c) {
      case 0:
        return;
      case 9:
        *out_ += '\t';
        column_ += 8 - (column_ - 1) % 8;
        return;
      case 10:
      case 13:
        LineEnd();
        return;
      case 11:
      case 12:
        *out_ += static_cast<char>(c);
        column_ = 1;
        return;
      default:
        *out_ += static_cast<char>(c);
        ++column_;
    }
  }

  std::string* out_;
  int column_ = 1;
};

// Walks the file as the record layout describes it and prints what the dump
// prints: a read that comes up short is error 62, a string of negative
// length error 5, a negative formula size error 63; the walk ends after the
// first EOF record, or at a BOF record of an unknown version.
Outcome ExpectedOutcome(std::string_view file) {
  Outcome outcome;
  Printout print(&outcome.output);
  size_t position = 0;
  auto have = [&](long count) {
    return position <= file.size() && file.size() - position >= static_cast<size_t>(count);
  };
  auto int16At = [&](size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(file[at]) |
                                (static_cast<uint8_t>(file[at + 1]) << 8));
  };
  auto fail = [&](int error) {
    outcome.end = Outcome::End::Error;
    outcome.error = error;
    outcome.output += "\r\n" + std::string(MessageText(static_cast<uint16_t>(error))) +
                      " in module TABSCAN  at address ";
    return outcome;
  };
  for (;;) {
    if (!have(4)) return fail(62);
    const int16_t opcode = int16At(position);
    const int16_t length = int16At(position + 2);
    position += 4;
    int format = 0;
    int16_t row = 0, column = 0;
    auto cellHeader = [&] {
      if (!have(5)) return false;
      format = static_cast<uint8_t>(file[position]);
      column = int16At(position + 1);
      row = int16At(position + 3);
      position += 5;
      return true;
    };
    auto cellAddress = [&](std::string_view kind) {
      print.String(kind, PrintMode::Continue);
      print.Integer(format, PrintMode::NextZone);
      print.String("Row =", PrintMode::Continue);
      print.Integer(row, PrintMode::NextZone);
      print.String("Col =", PrintMode::Continue);
    };
    auto realAt = [&](size_t at) {
      uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>(file[at + i]);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    };
    switch (opcode) {
      case 0: {
        if (!have(2)) return fail(62);
        const int16_t version = int16At(position);
        position += 2;
        if (version < 1028 || version > 1030) {
          print.String("NOT a Lotus File !", PrintMode::EndLine);
          outcome.end = Outcome::End::NotLotus;
          return outcome;
        }
        print.String("BOF:  Lotus ", PrintMode::Continue);
        print.String(version == 1028   ? "123 version 1.0 or 1A"
                     : version == 1029 ? "Symphony version 1.0"
                                       : "123 version 2.0, 2.1, or Symphony version 1.1",
                     PrintMode::EndLine);
        break;
      }
      case 12:
        if (!cellHeader()) return fail(62);
        cellAddress("Blank:  ");
        print.Integer(column, PrintMode::EndLine);
        break;
      case 13: {
        if (!cellHeader()) return fail(62);
        if (!have(2)) return fail(62);
        const int16_t value = int16At(position);
        position += 2;
        cellAddress("Integer:");
        print.Integer(column, PrintMode::NextZone);
        print.Integer(value, PrintMode::EndLine);
        break;
      }
      case 14: {
        if (!cellHeader()) return fail(62);
        if (!have(8)) return fail(62);
        const double value = realAt(position);
        position += 8;
        cellAddress("Number: ");
        print.Integer(column, PrintMode::NextZone);
        print.Real(value, PrintMode::EndLine);
        break;
      }
      case 15: {
        if (!cellHeader()) return fail(62);
        if (length - 6 < 0) return fail(5);
        if (!have(length - 6)) return fail(62);
        std::string_view text = file.substr(position, static_cast<size_t>(length - 6));
        position += text.size();
        if (!have(1)) return fail(62);
        position += 1;
        cellAddress("Label:  ");
        print.Integer(column, PrintMode::NextZone);
        print.String(text, PrintMode::EndLine);
        break;
      }
      case 16: {
        if (!cellHeader()) return fail(62);
        if (!have(8)) return fail(62);
        const double value = realAt(position);
        position += 8;
        if (!have(2)) return fail(62);
        const int16_t formulaSize = int16At(position);
        position += 2;
        if (formulaSize < 0) return fail(63);
        position += static_cast<size_t>(formulaSize);
        cellAddress("Formula:");
        print.Integer(column, PrintMode::NextZone);
        print.Real(value, PrintMode::EndLine);
        break;
      }
      default:
        if (length < 0) return fail(5);
        if (!have(length)) return fail(62);
        position += static_cast<size_t>(length);
        print.String("Opcode: ", PrintMode::Continue);
        print.Integer(opcode, PrintMode::EndLine);
        break;
    }
    ++outcome.records;
    if (opcode == 1) {
      print.String("Number of Records Processed =", PrintMode::Continue);
      print.Integer(outcome.records, PrintMode::EndLine);
      return outcome;
    }
  }
}

void CheckEnd(const MemoryHost& host, int status, const Outcome& expected) {
  int expectedStatus = expected.end == Outcome::End::Error ? expected.error : 0;
  Check(status == expectedStatus, "exit status differs from the walk of the bytes",
        std::to_string(status) + " instead of " + std::to_string(expectedStatus));
  Check(host.files.OpenHandles() == 0, "a file was left open");
  Check(!host.terminal.rawMode, "terminal left in raw mode");
}

// Runs the dump as tabscan does after the name prompt, in a program of its
// own, and checks how it ended. The checks come while the program is still
// there: its channels close whatever is left open when they go.
void RunDump(MemoryHost& host, const Outcome& expected) {
  FuzzProgram program(host, "TABSCAN ");
  Console& console = program.console();
  int status = program.frame.Run([&] {
    if (host.streams.OutputIsTerminal()) console.ClearScreen();
    DumpWorksheet(console, program.files.channels, kName);
    EndProgram();
  });
  CheckEnd(host, status, expected);
}

void StandardOutputRun(std::string_view file, const Outcome& expected) {
  MemoryHost host;
  host.terminal.exists = false;
  host.streams.inputIsTerminal = false;
  host.streams.outputIsTerminal = false;
  host.files.AddFile(kPath, file);
  RunDump(host, expected);
  // Byte for byte, but for the location in a report ("XXXX:YYYY").
  std::string_view out = host.streams.output;
  if (expected.end == Outcome::End::Error) {
    Check(out.size() == expected.output.size() + 11 && out.ends_with("\r\n"),
          "the report is not the last line",
          out.substr(out.size() - std::min<size_t>(out.size(), 80)));
    out.remove_suffix(11);
  }
  if (out != expected.output) {
    size_t at = 0;
    while (at < out.size() && at < expected.output.size() && out[at] == expected.output[at]) ++at;
    size_t from = at > 60 ? at - 60 : 0;
    CheckFailed(
        "standard output differs from the walk of the bytes",
        std::string(out.substr(from, 120)) + " | expected | " + expected.output.substr(from, 120));
  }
}

void ScreenRun(std::string_view file, const Outcome& expected) {
  static constexpr int kColumns[] = {80, 40, 1, 7, 8, 13, 33, 100, 255};
  static constexpr int kRows[] = {25, 24, 2, 3, 23, 50};
  MemoryHost host;
  host.terminal.size = {kColumns[file.size() % std::size(kColumns)],
                        kRows[file.size() / std::size(kColumns) % std::size(kRows)]};
  host.process.utf8 = file.size() % 2 == 0;
  host.files.AddFile(kPath, file);
  // A key for every pause there can be.
  for (long i = 0; i <= expected.records; ++i) host.terminal.keys.push_back(' ');
  RunDump(host, expected);
  Check(CheckTerminalBytes(host.terminal.output, host.process.utf8), "cursor left hidden");
  Check(host.streams.output.empty(), "screen run wrote to standard output", host.streams.output);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  Outcome expected = ExpectedOutcome(file);
  StandardOutputRun(file, expected);
  ScreenRun(file, expected);
  return 0;
}
