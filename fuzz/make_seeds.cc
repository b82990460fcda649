// Writes the seed corpora of the fuzz targets: small valid and malformed
// worksheets for fuzz_dump, and key streams for fuzz_line_input (see the
// input layout there). The files are kept in the repository under
// fuzz/corpus; run this only to write them afresh:
//   fuzz_seeds fuzz/corpus
// Inputs that once failed are kept there too, named regression_*; this
// program leaves them alone.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

using Seeds = std::vector<std::pair<std::string, std::string>>;

std::string Label(int column, int row, const std::string& text) {
  return Record(15, Cell(127, column, row) + text + '\0');
}

std::string Number(double value, int format = 127) {
  return Record(14, Cell(format, 0, 0) + Real(value));
}

std::string Formula(double value, int size, const std::string& code) {
  return Record(16, Cell(127, 1, 1) + Real(value) + Le16(size) + code);
}

double Bits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Seeds DumpSeeds() {
  std::string everyKind =
      Bof(1030) + Record(12, Cell(0, 0, 0)) + Record(13, Cell(255, 2, 9) + Le16(-32768)) +
      Number(57.23, 34) + Label(3, 4, "^centred") + Formula(3, 4, "\x01\x02\x03\x03") +
      Record(8, Le16(0) + "\x10") + Record(0x5401, "abc") + Record(0x8000, "xyz") + Eof();
  std::string numbers = Bof();
  for (double v :
       {0.0, -0.0, 1.0, -1.5e-7, 1e-16, 1.5e-16, 1e16, 9999999999999998.0,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        Bits(0xFFF8000000000000), Bits(0x7FF0000000000001), Bits(0x7FF8000000000000)}) {
    numbers += Number(v);
  }
  numbers += Eof();
  return {
      {"sample_sheet.wks", SampleSheet()},
      {"empty", ""},
      {"bof_only", Bof()},
      {"bof_eof", Bof() + Eof()},
      {"versions", Bof(1028) + Bof(1029) + Bof(1030) + Eof()},
      {"version_1031", Bof(1031) + Eof()},
      {"version_negative", Bof(-4) + Eof()},
      {"every_kind", everyKind},
      {"numbers", numbers},
      {"label_control_bytes",
       Bof() + Label(0, 0, "'\x1b[2J\x1b]0;x\x07\t|\r\n|\x0b\x0c\x1c\x1d\x1e\x1f\x08\x7f\xff") +
           Eof()},
      {"label_tabs", Bof() + Label(0, 0, "'\tA\t\tB\t\t\tC\t") + Eof()},
      {"long_labels", Bof() + Label(0, 0, "'" + std::string(38, 'x')) +
                          Label(0, 1, "'" + std::string(240, 'y')) +
                          Label(0, 2, "'" + std::string(600, 'z')) + Eof()},
      {"label_empty", Bof() + Record(15, Cell(127, 0, 0) + '\0') + Eof()},
      {"label_length_5", Bof() + Le16(15) + Le16(5) + Cell(127, 0, 0) + Eof()},
      {"length_negative", Bof() + Le16(99) + Le16(-1) + Eof()},
      {"formula_size_negative", Bof() + Formula(1, -15, "") + Eof()},
      {"formula_past_the_end", Bof() + Formula(1, 100, "")},
      {"formula_skips_records", Bof() + Formula(2, 10, "") + Bof(1) + Bof(2) + Eof()},
      {"cut_in_header", Bof() + "\x0c"},
      {"cut_in_body", Bof() + Number(1).substr(0, 10)},
      {"cut_before_label_end", Bof() + Label(0, 0, "'ab").substr(0, 12)},
      {"no_eof", Bof() + Record(12, Cell(127, 0, 0))},
      {"eof_with_body", Bof() + Record(1, "xyz") + "never read"},
      {"no_leading_bof", Record(255, "\x01\x02") + Eof()},
      {"blanks_60", BlankSheet(60)},
      // A tab in a label on a screen of one column (the screen run's size
      // comes from the file's length: 29 bytes give 1 x 23): the tab must
      // end instead of writing blanks for ever.
      {"regression_tab_on_one_column", Bof() + Label(0, 0, "'\tabcdefg") + Eof()},
      {"lengths_out_of_step",
       Le16(0) + Le16(7) + Le16(1028) + Le16(12) + Le16(1) + Cell(1, 1, 1) + Eof()},
  };
}

// A line input seed: columns, rows, flags (bit 0 UTF-8, bits 1-2 mode, bit 3
// standard input, bit 4 a terminal without cursor addressing), pause byte,
// break byte, resize byte, then the keys.
constexpr int kStandardInput = 8;
constexpr int kDumbTerminal = 16;
std::string Keys(int columns, int rows, int mode, bool utf8, const std::string& keys, int pause = 0,
                 int userBreak = 0, int route = 0, int resize = 0) {
  std::string seed;
  seed += static_cast<char>(columns);
  seed += static_cast<char>(rows);
  seed += static_cast<char>((mode << 1) | (utf8 ? 1 : 0) | route);
  seed += static_cast<char>(pause);
  seed += static_cast<char>(userBreak);
  seed += static_cast<char>(resize);
  return seed + keys;
}

Seeds LineInputSeeds() {
  const std::string home = "\x1b[H", end = "\x1b[F", left = "\x1b[D", right = "\x1b[C",
                    ins = "\x1b[2~", del = "\x1b[3~", ctrlLeft = "\x1b[1;5D",
                    ctrlRight = "\x1b[1;5C", ctrlEnd = "\x1b[1;5F";
  std::string controls;
  for (int c = 1; c < 32; ++c) {
    if (c != 3 && c != 13) controls += static_cast<char>(c);
  }
  std::string functionKeys;
  for (const char* k : {"\x1bOP",     "\x1bOQ",   "\x1b[15~", "\x1b[24~", "\x1b[1;2P", "\x1b[15;5~",
                        "\x1b[24;3~", "\x1b[11^", "\x1b[25~", "\x1b[34$", "\x1b[[A",   "\x1b[[E",
                        "\x1bO5P",    "\x1bOa",   "\x1bOM",   "\x1bOj",   "\x1b[Z",    "\x1b[1;5A",
                        "\x1b[5~",    "\x1b[6^",  "\x1b[7@",  "\x1b[c",   "\x1b[1;9H"}) {
    functionKeys += k;
  }
  return {
      {"name", Keys(80, 25, 0, true, "tabsheet.wks\r")},
      {"editing_keys", Keys(80, 25, 2, true,
                            "abc def" + home + right + right + ins + "X" + end + "\x7f" + del +
                                ctrlLeft + ctrlRight + home + ctrlEnd + "\tq\r")},
      {"lone_esc", Keys(80, 25, 1, true, "abc\x1b\376def\x1b\x1b\376g\r", 0xfe)},
      {"256_characters", Keys(40, 10, 1, true, std::string(256, 'x') + "\r")},
      {"one_column", Keys(1, 2, 2, true, "hello world" + left + left + "\x7f\r")},
      {"tabs_on_7_columns", Keys(7, 3, 2, true, "\t\tab\tc\x12\t\r")},
      {"answers",
       Keys(80, 25, 0, true, "  \"A,B\"  \rA,B\r\"x\"y\r\"open  \r  sheet.wk1  \r   \r\r")},
      {"control_keys", Keys(80, 25, 2, true, "word " + controls + "\r\x03")},
      {"break", Keys(80, 25, 0, true, "ab\375cd\r", 0, 0xfd)},
      {"function_keys", Keys(80, 25, 2, true, "x" + functionKeys + "\r")},
      {"alt_keys", Keys(80, 25, 2, true, "\033a\0331\033=\033\033[A\033\033\033[\033O\r")},
      {"utf8", Keys(80, 25, 1, true, "\xe2\x98\xba\xe2\x99\xa5\xc3\xa9\xe2\x82\xac\xc3\x28\xff\r")},
      {"bytes_without_utf8", Keys(80, 25, 1, false, "\x80\x9b\xc3\xa9\xff\r")},
      {"unknown_sequences",
       Keys(80, 25, 2, true,
            "\x1b[?1;2c\x1b[6;3R\x1b]0;x\x07\x1b[" + std::string(40, '1') + "~a\r")},
      {"function_key_line", Keys(40, 2, 2, true, "\024abc\024\024def\r")},
      {"redirected_output", Keys(80, 25, 3, true, "name\ra,b\r\"q\r")},
      {"insert_batch", Keys(20, 5, 1, true, "abc" + home + ins + std::string(300, 'i') + "\r")},
      {"nothing", Keys(80, 25, 0, true, "")},
      {"line_feed", Keys(80, 25, 2, true, "a\nb\r")},
      {"prompt_fills_the_row", Keys(6, 4, 2, true, std::string(30, 'w') + home + "\x05\r")},
      {"standard_input_lines",
       Keys(80, 25, 0, true, "name\r\nsecond\rthird\n\r\n\"a,b\"\r", 0, 0, kStandardInput)},
      {"standard_input_editor",
       Keys(40, 5, 2, true, "ab\x1b[Dc\t\r\nx\xfd", 0, 0xfd, kStandardInput)},
      {"standard_input_utf8",
       Keys(80, 25, 0, true, "\xc3\x9c" "bersicht.wks\r\n\xe2\x99\xa5\xc3\n", 0, 0,
            kStandardInput)},
      {"standard_input_too_long",
       Keys(80, 25, 3, true, std::string(300, 'x') + "\b\b\r\n", 0, 0, kStandardInput)},
      {"unknown_size", Keys(0, 0, 2, true, "words, and-more words" + ctrlLeft + ctrlLeft + "\r")},
      // The window narrows below the prompt, loses rows, grows again and
      // becomes unknown while lines are edited; \374 stands for a resize.
      {"window_sizes",
       Keys(40, 6, 2, true,
            std::string(70, 'w') + "\374\003\003" + left + "\024x\374\120\031" + home + ins +
                std::string("y\374\000\000z\r", 6) + std::string(30, 'v') + "\374\012\004\r",
            0, 0, 0, 0xfc)},
      {"dumb_terminal",
       Keys(12, 4, 1, true,
            "abcdefghijklmnop" + home + "X" + ins + "YZ" + end + "\x7f\x7f" + left + del + "\x14" +
                "\x07\x1b" + "\xfeq\r",
            0xfe, 0, kDumbTerminal)},
      {"dumb_terminal_redirected_output",
       Keys(80, 25, 3, true, "name\ra,b\r\"q\r", 0, 0, kDumbTerminal)},
      // A terminal without cursor addressing whose window takes a new size
      // while a line is edited: the teletype's page must take the new size
      // too, or the next row drawn lands outside it.
      {"regression_dumb_terminal_resized",
       std::string("\x01\x5b\x36\x3b\x65\x6c\x6c\x6f\x5b\x36\x3b\x65\x6c\x6c\x6f\x20\x77\x6f\x72\x6c\x64\x1b\x5b\x44\x1b\x5b\x44\x7f\x0d", 29)},
  };
}

void Write(const fs::path& directory, const Seeds& seeds) {
  fs::create_directories(directory);
  for (const auto& [name, bytes] : seeds) {
    WriteHostFile((directory / name).string(), bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIRECTORY\n");
    return 2;
  }
  fs::path root = argv[1];
  Write(root / "fuzz_dump", DumpSeeds());
  Write(root / "fuzz_line_input", LineInputSeeds());
  return 0;
}
