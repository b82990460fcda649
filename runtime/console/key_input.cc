#include "runtime/console/key_input.h"

#include "runtime/console/cp437.h"

namespace {

// How long the terminal gets to answer the cursor position request.
constexpr int kPositionReplyMs = 300;

// The extended keys that a PC reports, by scan code; others give no key.
bool ReportedScanCode(uint8_t s) {
  return s == 3 || s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) ||
         (s >= 44 && s <= 50) || (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 ||
         s == 77 || (s >= 79 && s <= 140);
}

}  // namespace

KeyInput::KeyInput(Terminal& terminal, StandardStreams& streams, Process& process,
                   bool fromKeyboard, bool utf8)
    : terminal_(terminal),
      streams_(streams),
      process_(process),
      fromKeyboard_(fromKeyboard),
      utf8_(utf8) {}

void KeyInput::UseRawMode() {
  if (rawMode_) return;
  terminal_.EnterRawMode();
  rawMode_ = true;
}

void KeyInput::RestoreMode() {
  terminal_.RestoreMode();
  rawMode_ = false;
}

int KeyInput::TerminalByte(int timeoutMs) {
  UseRawMode();
  return terminal_.ReadByte(timeoutMs);
}

int KeyInput::NextByte(int timeoutMs) {
  if (!pending_.empty()) {
    int b = pending_.front();
    pending_.pop_front();
    return b;
  }
  return fromKeyboard_ ? TerminalByte(timeoutMs) : streams_.ReadInputByte(timeoutMs);
}

Key KeyInput::Decode(int first) {
  return DecodeKey(first, [this](int timeoutMs) { return NextByte(timeoutMs); }, utf8_);
}

KeyInput::Polled KeyInput::Poll() {
  if (!fromKeyboard_) {
    int b = NextByte(kWaitForever);
    if (b == kEndOfInput) return {.key = {}, .ended = true};
    if (b < 0) {
      process_.TakeBreak();
      return {};
    }
    return {.key = std::string(1, static_cast<char>(b))};
  }
  // Ctrl-Break is no key here: it is taken and dropped.
  if (process_.TakeBreak()) return {};
  int b = NextByte(0);
  if (b < 0) return {};
  Key k = Decode(b);
  switch (k.kind) {
    case Key::Kind::Character: return {.key = std::string(1, static_cast<char>(k.code))};
    case Key::Kind::Extended:
      if (ReportedScanCode(k.code)) return {.key = std::string{'\0', static_cast<char>(k.code)}};
      return {};
    case Key::Kind::Refused: return {.key = {}, .ended = false, .refused = true};
    default: return {};
  }
}

bool KeyInput::WaitForKey() {
  if (!fromKeyboard_ || !pending_.empty()) return true;
  int b = TerminalByte(kWaitForever);
  if (b >= 0) {
    pending_.push_back(b);
    return true;
  }
  return b != kEndOfInput;
}

Key KeyInput::ReadKey() {
  for (;;) {
    if (process_.TakeBreak()) return {Key::Kind::Break, 0};
    int b = NextByte(kWaitForever);
    if (b == kInterrupted && onInterrupted_) onInterrupted_();
    if (b == kInterrupted || b == kTimedOut) continue;
    if (b == kEndOfInput) return {Key::Kind::EndOfInput, 0};
    if (!fromKeyboard_) return Key::Character(static_cast<uint8_t>(b));
    return Decode(b);
  }
}

// A UTF-8 character on standard input: its bytes all come, so each is
// waited for. A byte that breaks the character off belongs to what follows
// and is kept for later (an LF among them still ends the line).
Key KeyInput::DecodeInputCharacter(uint8_t lead) {
  int last = -1;
  const int32_t c = DecodeUtf8Character(lead, [&] { return last = NextByte(kWaitForever); });
  if (c < 0 && last >= 0 && (last < 0x80 || last > 0xBF)) pending_.push_front(last);
  return KeyOfCharacter(c);
}

Key KeyInput::ReadLineKey() {
  for (;;) {
    Key key = ReadKey();
    if (fromKeyboard_) return key;
    const bool lateLineFeed = lineEndedWithReturn_ && key == Key::Character(10);
    lineEndedWithReturn_ = false;
    if (lateLineFeed) continue;
    if (key == Key::Character(13)) {
      // The LF of a CR LF line end is taken with the line, so that it never
      // reaches a later key poll; any other byte is kept for later.
      const int next = NextByte(kEscapeTimeoutMs);
      if (next >= 0 && next != 10) pending_.push_front(next);
      lineEndedWithReturn_ = next < 0;
    } else if (utf8_ && key.kind == Key::Kind::Character && key.code >= 0x80) {
      key = DecodeInputCharacter(key.code);
    }
    return key;
  }
}

bool KeyInput::KeyWaiting() {
  if (!pending_.empty()) return true;
  int b = fromKeyboard_ ? TerminalByte(0) : streams_.ReadInputByte(0);
  if (b < 0) return false;
  pending_.push_back(b);
  return true;
}

void KeyInput::DiscardTypeAhead() {
  if (!fromKeyboard_) return;
  pending_.clear();
  while (TerminalByte(0) >= 0) {
  }
  process_.TakeBreak();
}

std::optional<std::pair<int, int>> KeyInput::AskCursorPosition() {
  // The answer must not be echoed or wait for a line end.
  UseRawMode();
  terminal_.Write("\x1b[6n");
  std::string seen;
  for (;;) {
    int b = TerminalByte(kPositionReplyMs);
    if (b < 0) break;
    seen += static_cast<char>(b);
    if (b != 'R') continue;
    // The answer is ESC [ row ; column R; whatever came before it was typed.
    size_t esc = seen.rfind("\x1b[");
    if (esc == std::string::npos) continue;
    int r = 0, c = 0;
    size_t i = esc + 2;
    while (i < seen.size() && seen[i] >= '0' && seen[i] <= '9') r = r * 10 + (seen[i++] - '0');
    if (i >= seen.size() || seen[i++] != ';') continue;
    while (i < seen.size() && seen[i] >= '0' && seen[i] <= '9') c = c * 10 + (seen[i++] - '0');
    if (i != seen.size() - 1) continue;
    seen.erase(esc);
    for (unsigned char k : seen) pending_.push_back(k);
    return std::pair{r, c};
  }
  for (unsigned char k : seen) pending_.push_back(k);
  return std::nullopt;
}
