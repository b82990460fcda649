// Line input on the keyboard route over arbitrary key streams, terminal
// escape sequences included, and the answer rules over the edited text.
//
// Input layout:
//   byte 0   screen columns (0: the size is unknown, 80)
//   byte 1   screen rows (0: unknown, 25)
//   byte 2   bit 0: the locale is UTF-8; bits 1-2: how the lines are read:
//            0 InputLine, 1 the line editor with its batches (EditLine),
//            2 the line editor one key at a time with the checks after every
//            key, 3 InputLine with standard output redirected; bit 3: the
//            keys are the bytes of standard input instead of the keyboard;
//            bit 4: the terminal does not address the cursor (TERM=dumb)
//   byte 3   a byte value that stands for a pause long enough to end an
//            escape sequence, instead of being typed (0: none)
//   byte 4   a byte value that stands for a user break (SIGINT) (0: none)
//   byte 5   a byte value that stands for a new window size (SIGWINCH) on
//            the keyboard route, given by the two bytes after it: the
//            columns and the rows (0: unknown) (0: none)
//   the rest the bytes the terminal sends, in order
// Lines are read until the keys run out (run-time error 62), a user break
// ends the program (130), or a line of standard input cannot be taken whole
// (64). After each key or line the editor's state, the text on the screen
// (also after the window took a new size) and the answer taken from it are
// checked; at the end, the terminal mode and the bytes sent to the terminal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/fuzz_program.h"
#include "runtime/console/console.h"
#include "runtime/console/screen.h"
#include "runtime/frame/program_frame.h"
#include "runtime/host/memory_host.h"
#include "tabscan/input_line.h"
#include "tabscan/line_editor.h"

namespace {

constexpr std::string_view kPrompt = "Name? ";

// The answer rules, written out on their own: leading blanks skipped; a
// double quote starts an answer that runs to the next double quote (only
// blanks may follow it) or to the end of the text; otherwise the answer runs
// to the end of the text without its trailing blanks, and a comma anywhere
// in it refuses the text.
bool ExpectedAnswer(std::string_view text, std::string* answer) {
  size_t start = text.find_first_not_of(' ');
  std::string_view rest = start == std::string_view::npos ? "" : text.substr(start);
  if (!rest.empty() && rest.front() == '"') {
    size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
      *answer = rest.substr(1);
      return true;
    }
    *answer = rest.substr(1, close - 1);
    std::string_view after = rest.substr(close + 1);
    return after.find_first_not_of(' ') == std::string_view::npos;
  }
  if (rest.find(',') != std::string_view::npos) return false;
  size_t last = rest.find_last_not_of(' ');
  *answer = last == std::string_view::npos ? "" : rest.substr(0, last + 1);
  return true;
}

void CheckAnswer(std::string_view text) {
  std::string answer, expected;
  bool accepted = TakeAnswer(text, &answer);
  bool expectedAccepted = ExpectedAnswer(text, &expected);
  Check(accepted == expectedAccepted, "answer accepted or refused against the rules", text);
  if (accepted) Check(answer == expected, "answer differs from the rules", text);
}

// The editor's state is consistent, and the screen shows the text from its
// origin on, followed by blanks as far as a text can reach (nothing else is
// ever written after the text). The check itself needs no coverage.
[[clang::no_sanitize("coverage")]] void CheckEditor(const LineEditor& e, const Screen& screen) {
  Check(e.length <= kLineMax, "text longer than 255");
  Check(e.cursor <= e.length, "cursor beyond the text");
  Check(e.text[e.length] == '\0', "text not followed by a zero byte");
  Check(e.batchLength == 0, "characters left in the batch");
  const long w = screen.Width();
  const long bottom = screen.Rows() - 1;
  const long scrolled = screen.ScrollCount() - e.startScrolls;
  for (long i = 0; i < kLineMax + w; ++i) {
    const long offset = e.origin + i;
    const long row = offset / w + 1 - scrolled;
    if (row > bottom) break;
    if (row < 1) continue;
    const int column = static_cast<int>(offset % w + 1);
    const auto expected = static_cast<uint8_t>(i < e.length ? e.text[i] : ' ');
    if (screen.Cell(static_cast<int>(row), column) != expected) {
      CheckFailed("the screen does not show the text",
                  std::string(e.Text()) + " | index " + std::to_string(i) + " row " +
                      std::to_string(row) + " column " + std::to_string(column) + " shows " +
                      screen.RowText(static_cast<int>(row)));
    }
  }
}

[[noreturn]] void ReadLines(Console& console, int mode) {
  static constexpr Where kHere{};
  if (mode == 0 || mode == 3) {
    for (;;) {
      std::string answer = "old";
      InputLine(console, kPrompt, answer);
      Check(answer.size() <= kLineMax, "answer longer than the line");
    }
  }
  for (;;) {
    console.WriteText(kPrompt);
    LineEditor editor(console);
    CheckEditor(editor, console.screen());
    if (mode == 1) {
      editor.EditLine(kHere);
    } else {
      while (!editor.done) {
        editor.ShowCursor();
        editor.PressKey(console.ReadKey(), kHere);
        CheckEditor(editor, console.screen());
      }
    }
    CheckEditor(editor, console.screen());
    CheckAnswer(editor.Text());
    console.WriteLineEnd();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t header[6] = {};
  std::memcpy(header, data, std::min(size, sizeof header));
  std::string_view keys;
  if (size > sizeof header) {
    keys = std::string_view(reinterpret_cast<const char*>(data) + sizeof header,
                            size - sizeof header);
  }
  const int mode = (header[2] >> 1) & 3;
  const uint8_t pause = header[3];
  const uint8_t userBreak = header[4];
  const uint8_t resize = header[5];

  // The answer rules hold for any text at all.
  CheckAnswer(keys);

  MemoryHost host;
  host.terminal.size = {header[0], header[1]};
  host.process.utf8 = (header[2] & 1) != 0;
  host.streams.outputIsTerminal = mode != 3;
  host.streams.inputIsTerminal = (header[2] & 8) == 0;
  const bool teletype = (header[2] & 16) != 0;
  host.terminal.addressesCursor = !teletype;
  std::deque<int>& input = host.streams.inputIsTerminal ? host.terminal.keys : host.streams.input;
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto b = static_cast<unsigned char>(keys[i]);
    if (pause != 0 && b == pause) {
      input.push_back(kTimedOut);
    } else if (userBreak != 0 && b == userBreak) {
      input.push_back(kInterrupted);
    } else if (resize != 0 && b == resize) {
      auto next = [&] { return ++i < keys.size() ? static_cast<unsigned char>(keys[i]) : 0; };
      const int columns = next();
      host.terminal.Resize({columns, next()});
    } else {
      input.push_back(b);
    }
  }
  // A new program on a new host: no line before this one ended with CR.
  FuzzProgram program(host, "TABSCAN ");
  Console& console = program.console();
  const int status = program.frame.Run([&] {
    console.ClearScreen();
    ReadLines(console, mode);
  });
  // A line of standard input that cannot be taken whole (too long, or with
  // a character that code page 437 lacks) ends InputLine with 64.
  const bool lineInput = mode == 0 || mode == 3;
  const bool refusable = lineInput && !host.streams.inputIsTerminal;
  Check(status == 62 || status == 130 || (status == 64 && refusable),
        "line input ended otherwise than by 62, 64 or a break", std::to_string(status));
  Check(!host.terminal.rawMode, "terminal left in raw mode");
  Check(CheckTerminalBytes(host.terminal.output, host.process.utf8, teletype),
        "cursor left hidden");
  if (mode == 3) {
    const std::string& out = host.streams.output;
    if (status == 130) {
      Check(out.ends_with("*Break*"), "no \"*Break*\" at the end", out);
    } else {
      const std::string report = "\r\n" + std::string(MessageText(static_cast<uint16_t>(status))) +
                                 " in module TABSCAN  at address ";
      size_t at = out.rfind(report);
      Check(at != std::string::npos && out.ends_with("\r\n"), "no report at the end", out);
    }
  }
  return 0;
}
