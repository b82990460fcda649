// Large, valid worksheets for the benchmarks: a BOF record, one COLW1
// record per column, a grid of cells filled row by row with a seeded mix of
// LABEL, INTEGER, NUMBER, BLANK and FORMULA records, and the EOF record.
// The same seed and record count give the same bytes on every machine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Columns of the generated grid (A..DX); rows follow from the record count,
// so a million records stay within the 8192 rows of the format.
inline constexpr int kGeneratedColumns = 128;

// Records that are not cells: BOF, the COLW1 records and EOF.
inline constexpr int64_t kGeneratedOverhead = kGeneratedColumns + 2;

struct GeneratedCounts {
  int64_t records = 0;
  int64_t labels = 0;
  int64_t integers = 0;
  int64_t numbers = 0;
  int64_t blanks = 0;
  int64_t formulas = 0;
  int64_t bytes = 0;
};

// Produces a worksheet of exactly records records (at least
// kGeneratedOverhead + 1) and hands its bytes to sink in pieces of a few
// kilobytes, so that no size needs the whole file in memory.
GeneratedCounts GenerateWorksheet(int64_t records, uint64_t seed,
                                  const std::function<void(std::string_view)>& sink);

// The whole worksheet in one string, for benchmarks that read it from memory.
std::string GenerateWorksheetBytes(int64_t records, uint64_t seed);
