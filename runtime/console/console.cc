#include "runtime/console/console.h"

#include <algorithm>
#include <utility>

#include "runtime/console/number_form.h"

namespace {

// The screen's size for a terminal size: each clamped to 1..255, with a
// text area above row R; 80 x 25 when the terminal reports none.
std::pair<int, int> ScreenSize(TerminalSize size) {
  int width = size.columns > 0 ? std::clamp(size.columns, 1, 255) : 80;
  int rows = size.rows > 0 ? std::clamp(size.rows, 2, 255) : 25;
  return {width, rows};
}

}  // namespace

Console::Console(const Host& host, ReadsKeys readsKeys)
    : terminal_(host.terminal),
      toScreen_(host.streams.OutputIsTerminal()),
      stream_(host.streams),
      keys_(host.terminal, host.streams, host.process, host.streams.InputIsTerminal(),
            host.process.LocaleIsUtf8()) {
  const bool keysFromTerminal = keys_.FromKeyboard() && readsKeys == ReadsKeys::Yes;
  terminalShows_ = host.terminal.Exists() && (toScreen_ || keysFromTerminal);
  // The size is the terminal's also when it does not show the screen: the
  // lines on the standard-output route are laid out for it all the same.
  auto [width, rows] =
      ScreenSize(host.terminal.Exists() ? host.terminal.Size() : TerminalSize{});
  streamWidth_ = width;
  renderer_.Start(width, rows, host.process.LocaleIsUtf8(), host.terminal.AddressesCursor());
  screen_.Start(width, rows, terminalShows_ ? &renderer_ : nullptr,
                [this] { return StartPosition(); });
  if (keysFromTerminal) keys_.UseRawMode();
  // A wait for a key that a terminal event cut short draws the screen anew
  // before it waits again.
  keys_.OnInterrupted([this] {
    TakeTerminalEvents();
    Flush();
  });
}

void Console::TakeTerminalEvents() {
  TerminalEvents events = terminal_.TakeEvents();
  if (!events.Any() || !terminalShows_) return;
  // The window may have changed while the program was stopped, too.
  TerminalSize size = terminal_.Size();
  if (size.columns > 0 && size.rows > 0) {
    auto [width, rows] = ScreenSize(size);
    if (width != screen_.Width() || rows != screen_.Rows()) {
      if (resizeListener_) resizeListener_->BeforeResize();
      screen_.Resize(width, rows);
      if (resizeListener_) resizeListener_->AfterResize();
    }
  }
  screen_.Redraw();
}

// Where the terminal's cursor stands: asked only while keys come from the
// terminal, which can read the answer then, and only of a terminal that
// addresses the cursor. Otherwise the cursor is taken to stand on the
// bottom row.
std::optional<ScreenPosition> Console::StartPosition() {
  if (!keys_.FromKeyboard() || !terminal_.AddressesCursor()) return std::nullopt;
  auto at = keys_.AskCursorPosition();
  if (!at) return std::nullopt;
  return ScreenPosition{at->first, at->second};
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

void Console::WriteDialogue(std::string_view text) {
  WriteText(text);
  if (!toScreen_ && keys_.FromKeyboard()) screen_.WriteText(text);
}

void Console::WriteDialogueLineEnd() {
  WriteLineEnd();
  if (!toScreen_ && keys_.FromKeyboard()) screen_.LineEnd();
}

std::optional<std::string> Console::PollKey() {
  TakeTerminalEvents();
  Flush();
  KeyInput::Polled polled = keys_.Poll();
  if (polled.ended) return std::nullopt;
  if (polled.refused) SoundBell();
  return std::move(polled.key);
}

bool Console::WaitForKeyInput() {
  TakeTerminalEvents();
  Flush();
  return keys_.WaitForKey();
}

Key Console::ReadKey() {
  TakeTerminalEvents();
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
  keys_.RestoreMode();
}
