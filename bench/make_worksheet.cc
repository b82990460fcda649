// make_worksheet RECORDS FILE [SEED]: writes a generated worksheet of exactly
// RECORDS records to FILE and prints what it holds.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "bench/worksheet_generator.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_worksheet RECORDS FILE [SEED]\n");
    return 2;
  }
  try {
    // std::stoll and std::stoull throw on input that is not a number or is out of range; the catch
    // below reports this with exit status 1. The seed defaults to 1.
    int64_t records = std::stoll(argv[1]);
    uint64_t seed = argc == 4 ? std::stoull(argv[3]) : 1;
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out) {
      std::fprintf(stderr, "make_worksheet: cannot write %s\n", argv[2]);
      return 1;
    }
    // Writes each piece the generator hands over as it comes, and keeps the counts the generator
    // returns for the summary.
    GeneratedCounts counts = GenerateWorksheet(records, seed, [&](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    // Closes the file before testing the stream, so a failure while flushing the last bytes shows
    // up in the check below.
    out.close();
    if (!out) {
      std::fprintf(stderr, "make_worksheet: write to %s failed\n", argv[2]);
      return 1;
    }
    std::printf(
        "%s: %lld records, %lld bytes: %lld labels, %lld integers, %lld numbers, "
        "%lld formulas, %lld blanks\n",
        argv[2], static_cast<long long>(counts.records), static_cast<long long>(counts.bytes),
        static_cast<long long>(counts.labels), static_cast<long long>(counts.integers),
        static_cast<long long>(counts.numbers), static_cast<long long>(counts.formulas),
        static_cast<long long>(counts.blanks));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_worksheet: %s\n", e.what());
    return 1;
  }
  return 0;
}
