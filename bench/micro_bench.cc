// Micro benchmarks of the pieces of the dump: number forms, print items and
// the character writer on the standard-output route (bytes thrown away), and
// record reading through the file channel.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/null_host.h"
#include "bench/worksheet_generator.h"
#include "runtime/console/console.h"
#include "runtime/console/number_form.h"
#include "runtime/frame/program_frame.h"
#include "tabscan/dump.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"
#include "worksheet/record.h"

namespace {

namespace fs = std::filesystem;

// Every benchmark uses the same worksheet, built from a fixed record count and seed, so results
// can be compared across runs.
constexpr int64_t kRecords = 100'000;
constexpr uint64_t kSeed = 1;

// One program started on the null host, put together as the programs' main
// functions do, and kept for every benchmark of the run.
struct BenchProgram {
  // The declaration order matters: members are built in order, so frame gets the handles of a host
  // that already exists, and files gets a frame that already exists.
  NullHost host;
  ProgramFrame frame{host.host(), "BENCH   "};
  ProgramFiles files{host.host(), frame};

  Console& console() { return frame.console(); }
};

BenchProgram& TheProgram() {
  // Built on the heap and never deleted, so it lasts to the end of the process. All benchmarks
  // share one console and its counters, and each benchmark measures output as a difference from a
  // value read before its loop.
  static BenchProgram* program = new BenchProgram;
  return *program;
}

// The generated worksheet, in memory and in a file of a scratch directory.
struct Sheet {
  std::string bytes;
  std::string path;
  std::vector<double> reals;  // values of its NUMBER and FORMULA records
  std::vector<int16_t> integers;

  Sheet() {
    bytes = GenerateWorksheetBytes(kRecords, kSeed);
    // mkdtemp rewrites the X characters in place with a fresh directory name; if it fails the
    // benchmark aborts rather than run without a file.
    char pattern[] = "/tmp/tab-bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = std::string(pattern) + "/SHEET.WK1";
    std::ofstream(path, std::ios::binary) << bytes;
    // Walks the records by their headers: value fields start after the 4-byte record header and
    // the cell header. NUMBER and FORMULA values both go to reals. The walk advances by 4 + length
    // each step.
    for (size_t at = 0; at + 4 <= bytes.size();) {
      auto get16 = [&](size_t i) {
        return static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                    (static_cast<uint8_t>(bytes[i + 1]) << 8));
      };
      int16_t opcode = get16(at);
      auto length = static_cast<uint16_t>(get16(at + 2));
      if (opcode == opcode::kNumber || opcode == opcode::kFormula) {
        double value;
        std::memcpy(&value, bytes.data() + at + 4 + kCellHeaderSize, sizeof value);
        reals.push_back(value);
      } else if (opcode == opcode::kInteger) {
        integers.push_back(get16(at + 4 + kCellHeaderSize));
      }
      at += 4 + length;
    }
  }
  // Removes the whole scratch directory, the parent of the sheet's path, when the static sheet is
  // destroyed at exit.
  ~Sheet() { fs::remove_all(fs::path(path).parent_path()); }
};

Sheet& TheSheet() {
  // A function-local static, so the worksheet is generated and written once, on the first
  // benchmark that asks for it.
  static Sheet sheet;
  return sheet;
}

void BM_FormatInteger(benchmark::State& state) {
  const std::vector<int16_t>& values = TheSheet().integers;
  char out[kNumberFormRoom];
  size_t i = 0;
  for (auto _ : state) {
    // DoNotOptimize keeps the result alive and ClobberMemory forces the writes to out. The index
    // cycles through the worksheet's values, wrapping to 0 at the end.
    benchmark::DoNotOptimize(FormatInteger(values[i], out));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatInteger);

void BM_FormatReal(benchmark::State& state) {
  const std::vector<double>& values = TheSheet().reals;
  char out[kNumberFormRoom];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatReal(values[i], out));
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatReal);

// The character writer alone: a text without control codes and a line end.
void BM_WriteTextLine(benchmark::State& state) {
  BenchProgram& program = TheProgram();
  Console& console = program.console();
  NullStreams& streams = program.host.streams;
  const std::string text(static_cast<size_t>(state.range(0)), 'x');
  // outputBytes keeps growing across benchmarks on the shared program, so only the difference from
  // this starting value is reported.
  size_t before = streams.outputBytes;
  for (auto _ : state) {
    console.WriteText(text);
    console.WriteLineEnd();
  }
  // Flushes after the loop, so bytes still held by the console reach WriteOutput and are counted
  // in the byte total.
  console.Flush();
  state.SetBytesProcessed(static_cast<int64_t>(streams.outputBytes - before));
}
BENCHMARK(BM_WriteTextLine)->Arg(8)->Arg(40);

// One NUMBER record line as the dump prints it: seven print items.
void BM_PrintNumberLine(benchmark::State& state) {
  BenchProgram& program = TheProgram();
  Console& console = program.console();
  NullStreams& streams = program.host.streams;
  const std::vector<double>& values = TheSheet().reals;
  size_t i = 0;
  size_t before = streams.outputBytes;
  for (auto _ : state) {
    console.PrintString("Number: ", PrintMode::Continue);
    console.PrintInteger(127, PrintMode::NextZone);
    console.PrintString("Row =", PrintMode::Continue);
    // Masking keeps the row in 0..8191 and the column in 0..127, so the digit counts vary from one
    // line to the next.
    console.PrintInteger(static_cast<int64_t>(i & 8191), PrintMode::NextZone);
    console.PrintString("Col =", PrintMode::Continue);
    console.PrintInteger(static_cast<int64_t>(i & 127), PrintMode::NextZone);
    console.PrintReal(values[i], PrintMode::EndLine);
    if (++i == values.size()) i = 0;
  }
  console.Flush();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(streams.outputBytes - before));
}
BENCHMARK(BM_PrintNumberLine);

// Record reading through the channel as the dump does it: header, cell
// header, value, label text, a seek over formula code, body of other kinds.
void BM_ReadRecords(benchmark::State& state) {
  ChannelList& channels = TheProgram().files.channels;
  Sheet& sheet = TheSheet();
  int64_t records = 0;
  std::string text;
  for (auto _ : state) {
    // Takes a free file number for each pass; CloseAll at the end of the pass releases it.
    int file = channels.NextFreeFileNumber();
    channels.OpenBinaryForReading(sheet.path, file);
    int16_t opcode = 0, length = 0, column = 0, row = 0, integer = 0;
    uint8_t format = 0;
    double real = 0;
    // opcode is reset to 0 on each pass, and the loop runs until it reads the EOF record.
    while (opcode != opcode::kEof) {
      channels.ReadBytes(file, opcode);
      channels.ReadBytes(file, length);
      switch (opcode) {
        case opcode::kBof: channels.ReadBytes(file, integer); break;
        case opcode::kBlank:
        case opcode::kInteger:
        case opcode::kNumber:
        case opcode::kLabel:
        case opcode::kFormula:
          channels.ReadBytes(file, format);
          channels.ReadBytes(file, column);
          channels.ReadBytes(file, row);
          if (opcode == opcode::kInteger) channels.ReadBytes(file, integer);
          if (opcode == opcode::kNumber || opcode == opcode::kFormula) {
            channels.ReadBytes(file, real);
          }
          if (opcode == opcode::kLabel) {
            // Reads length - 6 bytes of text and then the last byte into format: 5 cell-header
            // bytes, plus the text, plus 1 byte, make up the body.
            text.assign(static_cast<size_t>(length - 6), ' ');
            channels.ReadBytes(file, text);
            channels.ReadBytes(file, format);
          }
          if (opcode == opcode::kFormula) {
            // After its value, a FORMULA holds a code length and the code itself; the code is
            // skipped with a seek, and length is reused to hold its size.
            channels.ReadBytes(file, length);
            channels.SeekTo(file, channels.FilePosition(file) + length);
          }
          break;
        default:
          // Any other kind of record has its whole body read into text.
          text.assign(static_cast<size_t>(length), ' ');
          channels.ReadBytes(file, text);
          break;
      }
      ++records;
    }
    benchmark::DoNotOptimize(real);
    channels.CloseAll();
  }
  // records adds up over all passes, so the items count is the number of passes times the records
  // per file.
  state.SetItemsProcessed(records);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(sheet.bytes.size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

// The whole dump of the 100,000-record worksheet, the output thrown away.
void BM_DumpWorksheet(benchmark::State& state) {
  BenchProgram& program = TheProgram();
  Console& console = program.console();
  Sheet& sheet = TheSheet();
  size_t before = program.host.streams.outputBytes;
  for (auto _ : state) {
    // Each pass dumps the whole file from its path; flushing after the dump makes its output count
    // toward the byte total.
    DumpWorksheet(console, program.files.channels, sheet.path);
    console.Flush();
  }
  // Counts kRecords items for each pass, on the assumption that each dump covers the whole
  // worksheet.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
  state.SetBytesProcessed(static_cast<int64_t>(program.host.streams.outputBytes - before));
}
BENCHMARK(BM_DumpWorksheet)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs all the benchmarks registered above.
BENCHMARK_MAIN();
