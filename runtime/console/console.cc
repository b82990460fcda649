#include "runtime/console/console.h"

#include <algorithm>

#include "runtime/console/number_form.h"

Console::Console(const Host& host)
    : terminal_(host.terminal),
      terminalShows_(host.terminal.Exists()),
      toScreen_(host.streams.OutputIsTerminal()),
      stream_(host.streams),
      keys_(host.terminal, host.streams, host.process, host.streams.InputIsTerminal(),
            host.process.LocaleIsUtf8()) {
  TerminalSize size = terminalShows_ ? host.terminal.Size() : TerminalSize{};
  int width = size.columns > 0 ? std::clamp(size.columns, 1, 255) : 80;
  // The text area needs a row above row R.
  int rows = size.rows > 0 ? std::clamp(size.rows, 2, 255) : 25;
  renderer_.Start(width, rows, host.process.LocaleIsUtf8());
  screen_.Start(width, rows, terminalShows_ ? &renderer_ : nullptr,
                [this] { return StartPosition(); });
  if (terminalShows_ && keys_.FromKeyboard()) terminal_.EnterRawMode();
}

// Where the terminal's cursor stands: asked only while keys come from the
// terminal, which is in raw mode then and can read the answer. Otherwise
// the cursor is taken to stand on the bottom row.
std::optional<ScreenPosition> Console::StartPosition() {
  if (!keys_.FromKeyboard()) return std::nullopt;
  auto at = keys_.AskCursorPosition();
  if (!at) return std::nullopt;
  return ScreenPosition{at->first, at->second};
}

void Console::PrintString(std::string_view text, PrintMode mode) {
  if (toScreen_) {
    PrintItem(screen_, Width(), text, mode, false);
  } else {
    PrintItem(stream_, Width(), text, mode, false);
  }
}

void Console::PrintInteger(int64_t value, PrintMode mode) {
  char text[kNumberFormMax];
  std::string_view form(text, FormatInteger(value, text));
  if (toScreen_) {
    PrintItem(screen_, Width(), form, mode, true);
  } else {
    PrintItem(stream_, Width(), form, mode, true);
  }
}

void Console::PrintReal(double value, PrintMode mode) {
  char text[kNumberFormMax];
  std::string_view form(text, FormatReal(value, text));
  if (toScreen_) {
    PrintItem(screen_, Width(), form, mode, true);
  } else {
    PrintItem(stream_, Width(), form, mode, true);
  }
}

void Console::WriteText(std::string_view text) {
  if (toScreen_) {
    screen_.WriteText(text);
  } else {
    stream_.WriteText(text);
  }
}

void Console::WriteLineEnd() {
  if (toScreen_) {
    screen_.LineEnd();
  } else {
    stream_.LineEnd();
  }
}

int Console::LineUsed() { return toScreen_ ? screen_.LineUsed() : stream_.LineUsed(); }

std::optional<std::string> Console::PollKey() {
  Flush();
  KeyInput::Polled polled = keys_.Poll();
  if (polled.ended) return std::nullopt;
  if (polled.refused) SoundBell();
  return std::move(polled.key);
}

bool Console::WaitForKeyInput() {
  Flush();
  return keys_.WaitForKey();
}

Key Console::ReadKey() {
  Flush();
  return keys_.ReadKey();
}

void Console::Draw() {
  if (terminalShows_) {
    ScreenPosition cursor = screen_.CursorAsIs();
    std::string drawing = renderer_.TakeOutput(cursor.row, cursor.column);
    if (!drawing.empty()) terminal_.Write(drawing);
  }
}

void Console::Flush() {
  try {
    stream_.Flush();
  } catch (const OutputFailed&) {
    // The screen still shows what the program did.
    Draw();
    throw;
  }
  Draw();
}

void Console::Restore() {
  screen_.Restore();
  Draw();
  terminal_.RestoreMode();
}
