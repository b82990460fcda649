// Decoding of terminal input into PC keys. A key is one byte, an escape
// sequence (ESC with a letter for Alt, or a CSI / SS3 control sequence for
// the function and cursor keys) or a UTF-8 character. Every byte after the
// first is read with the short escape timeout, so a key never waits for a
// byte that is not on its way.
#include "runtime/console/keys.h"

#include <array>
#include <string_view>

#include "runtime/console/cp437.h"
#include "runtime/host/host.h"

namespace {

constexpr uint8_t kEsc = 27;

// Longest control sequence read after its introducer; a longer run of
// sequence bytes is garbage and ends the key.
constexpr int kMaxSequence = 32;

// Modifier bits, as xterm counts them in its modifier parameter (the
// parameter is one more than the bits; its Meta bit counts as Alt).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

const Key kNoKey{};
const Key kRefused{Key::Kind::Refused, 0};

// A key named by a sequence, before its modifiers are applied.
struct NamedKey {
  enum class Kind : uint8_t { Unknown, Function, Cursor, BackTab, Character };
  Kind kind = Kind::Unknown;
  uint8_t value = 0;  // function key number 1..12, plain scan code, or character code
  int modifiers = 0;  // modifiers that the sequence's name itself carries
};

NamedKey Function(int number, int modifiers = 0) {
  return {NamedKey::Kind::Function, static_cast<uint8_t>(number), modifiers};
}
NamedKey Cursor(uint8_t scan, int modifiers = 0) {
  return {NamedKey::Kind::Cursor, scan, modifiers};
}

// Scan code of a cursor or editing key with Ctrl, or 0 when the PC reports
// no key for it (Ctrl with Up, Down, Ins or Del).
uint8_t CtrlScan(uint8_t plain) {
  switch (plain) {
    case scan::kHome: return scan::kCtrlHome;
    case scan::kPgUp: return scan::kCtrlPgUp;
    case scan::kLeft: return scan::kCtrlLeft;
    case scan::kRight: return scan::kCtrlRight;
    case scan::kEnd: return scan::kCtrlEnd;
    case scan::kPgDn: return scan::kCtrlPgDn;
    default: return 0;
  }
}

// The PC key for a named key held with modifiers. Only the strongest
// modifier counts: Ctrl, then Alt, then Shift. Cursor keys exist alone and
// with Ctrl only; Shift-Tab with nothing stronger than Shift.
Key Resolve(const NamedKey& key, int modifiers) {
  modifiers |= key.modifiers;
  if (modifiers & kMeta) modifiers = (modifiers & ~kMeta) | kAlt;
  switch (key.kind) {
    case NamedKey::Kind::Function: {
      // Index 0 plain, 1 Shift, 2 Ctrl, 3 Alt.
      const int index = (modifiers & kCtrl)    ? 2
                        : (modifiers & kAlt)   ? 3
                        : (modifiers & kShift) ? 1
                                               : 0;
      if (key.value <= 10) {
        constexpr uint8_t kFirst[] = {scan::kF1, scan::kShiftF1, scan::kCtrlF1, scan::kAltF1};
        return Key::Extended(static_cast<uint8_t>(kFirst[index] + key.value - 1));
      }
      // F11 and F12: 133/134 plain, then pairs for Shift, Ctrl and Alt.
      return Key::Extended(static_cast<uint8_t>(scan::kF11 + 2 * index + key.value - 11));
    }
    case NamedKey::Kind::Cursor:
      if (modifiers == 0) return Key::Extended(key.value);
      if (modifiers & kCtrl) {
        const uint8_t ctrl = CtrlScan(key.value);
        return ctrl != 0 ? Key::Extended(ctrl) : kNoKey;
      }
      return kNoKey;
    case NamedKey::Kind::BackTab:
      return (modifiers & ~kShift) == 0 ? Key::Extended(scan::kShiftTab) : kNoKey;
    case NamedKey::Kind::Character:
      return Key::Character(key.value);
    case NamedKey::Kind::Unknown:
      break;
  }
  return kNoKey;
}

// The PC scan code of Alt with a letter (either case) or a key of the top
// digit row, or 0 for any other byte.
uint8_t AltScan(int byte) {
  constexpr std::string_view kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm", "1234567890-="};
  constexpr uint8_t kFirst[] = {16, 30, 44, scan::kAlt1};
  if (byte >= 'A' && byte <= 'Z') byte += 'a' - 'A';
  for (size_t row = 0; row < std::size(kRows); ++row) {
    const size_t at = kRows[row].find(static_cast<char>(byte));
    if (at != std::string_view::npos) return static_cast<uint8_t>(kFirst[row] + at);
  }
  return 0;
}

// A control sequence after its introducer: parameter bytes (0x30..0x3F) and
// the final byte. Intermediate bytes (0x20..0x2F) are only noted, since no
// key sequence has any.
struct Sequence {
  std::array<char, kMaxSequence> parameters{};
  int length = 0;
  bool intermediate = false;
  int finalByte = 0;
};

// Reads a control sequence up to and including its final byte (0x40..0x7E),
// the first byte of which has already been read. rxvt ends its Shift forms
// with "$" right after the parameters, so "$" there is a final byte too.
// Returns false when the bytes stop coming, a byte that cannot belong to a
// sequence arrives (it is swallowed), or the sequence grows too long.
bool ReadSequence(int byte, const NextByte& next, Sequence* sequence) {
  for (int count = 0; count < kMaxSequence; ++count) {
    if (count > 0) byte = next(kEscapeTimeoutMs);
    if (byte >= 0x40 && byte <= 0x7E) {
      sequence->finalByte = byte;
      return true;
    }
    if (byte >= 0x30 && byte <= 0x3F) {
      if (sequence->intermediate) return false;
      sequence->parameters[sequence->length++] = static_cast<char>(byte);
    } else if (byte == '$' && sequence->length > 0 && !sequence->intermediate) {
      sequence->finalByte = byte;
      return true;
    } else if (byte >= 0x20 && byte <= 0x2F) {
      sequence->intermediate = true;
    } else {
      return false;
    }
  }
  return false;
}

// The numeric parameters of a key sequence: at most two decimal numbers
// separated by ";", 0 for an empty one. Gives the count, or -1 for anything
// else (private markers, sub-parameters, more numbers).
int ParseParameters(const Sequence& sequence, std::array<int, 2>* values) {
  *values = {0, 0};
  if (sequence.length == 0) return 0;
  int count = 1;
  for (int i = 0; i < sequence.length; ++i) {
    const char c = sequence.parameters[i];
    if (c == ';') {
      if (++count > 2) return -1;
    } else if (c >= '0' && c <= '9') {
      int& value = (*values)[count - 1];
      if (value < 1000) value = value * 10 + (c - '0');
    } else {
      return -1;
    }
  }
  return count;
}

// The modifier bits of an xterm modifier parameter; -1 when it is none (an
// answer to a query rather than a key, such as a cursor position report).
int XtermModifiers(int parameter) {
  if (parameter <= 1) return 0;
  if (parameter > 16) return -1;
  return parameter - 1;
}

// The key of a "CSI number ~" sequence (VT220, xterm, the Linux console and
// rxvt). rxvt and the Linux console send Shift-F3..F10 as 25..34; their
// Shift-F1 and F2 are indistinguishable from F11 and F12.
NamedKey TildeKey(int number) {
  switch (number) {
    case 1: case 7: return Cursor(scan::kHome);
    case 2: return Cursor(scan::kIns);
    case 3: return Cursor(scan::kDel);
    case 4: case 8: return Cursor(scan::kEnd);
    case 5: return Cursor(scan::kPgUp);
    case 6: return Cursor(scan::kPgDn);
    case 11: case 12: case 13: case 14: case 15: return Function(number - 10);
    case 17: case 18: case 19: case 20: case 21: return Function(number - 11);
    case 23: case 24: return Function(number - 12);
    case 25: case 26: return Function(number - 22, kShift);
    case 28: case 29: return Function(number - 23, kShift);
    case 31: case 32: case 33: case 34: return Function(number - 24, kShift);
    default: return {};
  }
}

// The key of a sequence ending in a letter, for the finals that CSI and SS3
// share.
NamedKey LetterKey(int finalByte) {
  switch (finalByte) {
    case 'A': return Cursor(scan::kUp);
    case 'B': return Cursor(scan::kDown);
    case 'C': return Cursor(scan::kRight);
    case 'D': return Cursor(scan::kLeft);
    case 'H': return Cursor(scan::kHome);
    case 'F': return Cursor(scan::kEnd);
    case 'P': case 'Q': case 'R': case 'S': return Function(finalByte - 'P' + 1);
    default: return {};
  }
}

// The key of a CSI sequence (ESC [), whose first byte after the
// introducer is given.
Key DecodeCsi(int first, const NextByte& next, int modifiers) {
  if (first == '[') {
    // Linux console F1..F5: ESC [ [ A .. E.
    const int byte = next(kEscapeTimeoutMs);
    return byte >= 'A' && byte <= 'E' ? Resolve(Function(byte - 'A' + 1), modifiers) : kNoKey;
  }
  Sequence sequence;
  if (!ReadSequence(first, next, &sequence) || sequence.intermediate) return kNoKey;
  std::array<int, 2> values;
  const int count = ParseParameters(sequence, &values);
  if (count < 0) return kNoKey;
  NamedKey key;
  int parameterModifiers;
  switch (sequence.finalByte) {
    case '~': case '$': case '^': case '@':
      // "CSI number ; modifier ~" (xterm), or rxvt's "$" Shift, "^" Ctrl and
      // "@" Ctrl-Shift endings.
      key = TildeKey(values[0]);
      parameterModifiers = XtermModifiers(values[1]);
      if (sequence.finalByte == '$') modifiers |= kShift;
      if (sequence.finalByte == '^') modifiers |= kCtrl;
      if (sequence.finalByte == '@') modifiers |= kCtrl | kShift;
      break;
    case 'Z':
      key = {NamedKey::Kind::BackTab, 0, 0};
      parameterModifiers = XtermModifiers(values[1]);
      break;
    case 'a': case 'b': case 'c': case 'd':
      // rxvt's Shift with an arrow.
      key = LetterKey(sequence.finalByte - 'a' + 'A');
      key.modifiers = kShift;
      parameterModifiers = 0;
      break;
    default:
      // "CSI 1 ; modifier letter" (xterm), or "CSI modifier letter".
      key = LetterKey(sequence.finalByte);
      parameterModifiers = XtermModifiers(count == 2 ? values[1] : values[0]);
      break;
  }
  if (parameterModifiers < 0) return kNoKey;
  return Resolve(key, modifiers | parameterModifiers);
}

// The key of an SS3 sequence (ESC O) whose first byte after the introducer
// is given: the cursor and F1..F4 keys in the terminal's application modes,
// optionally with a modifier parameter, rxvt's Ctrl with an arrow
// (lowercase), and the numeric pad in application mode.
Key DecodeSs3(int first, const NextByte& next, int modifiers) {
  Sequence sequence;
  if (!ReadSequence(first, next, &sequence) || sequence.intermediate) return kNoKey;
  std::array<int, 2> values;
  const int count = ParseParameters(sequence, &values);
  if (count < 0) return kNoKey;
  const int parameterModifiers = XtermModifiers(count == 2 ? values[1] : values[0]);
  if (parameterModifiers < 0) return kNoKey;
  modifiers |= parameterModifiers;
  const int finalByte = sequence.finalByte;
  if (finalByte >= 'a' && finalByte <= 'd') {
    NamedKey key = LetterKey(finalByte - 'a' + 'A');
    key.modifiers = kCtrl;
    return Resolve(key, modifiers);
  }
  // The numeric pad: Enter, "=", and "*" .. "9" from "j" .. "y".
  if (finalByte == 'M') return Key::Character(13);
  if (finalByte == 'X') return Key::Character('=');
  if (finalByte >= 'j' && finalByte <= 'y') {
    return Key::Character(static_cast<uint8_t>(finalByte - 'j' + '*'));
  }
  return Resolve(LetterKey(finalByte), modifiers);
}

// Reads the continuation bytes of a UTF-8 character whose lead byte is
// given, each waited for briefly.
int32_t ReadUtf8(int lead, const NextByte& next) {
  return DecodeUtf8Character(static_cast<uint8_t>(lead), [&] { return next(kEscapeTimeoutMs); });
}

// The key that starts with ESC. A doubled ESC is taken as a prefix: rxvt
// sends Alt with a function or cursor key as ESC followed by the key's
// sequence, which thus gets Alt; ESC ESC with nothing after it is one Esc
// key (the other is lost).
Key DecodeEscape(const NextByte& next, bool utf8) {
  int byte = next(kEscapeTimeoutMs);
  int modifiers = 0;
  for (int count = 0; byte == kEsc; ++count) {
    if (count == kMaxSequence) return Key::Character(kEsc);
    modifiers = kAlt;
    byte = next(kEscapeTimeoutMs);
  }
  if (byte < 0) return Key::Character(kEsc);
  if (byte == '[' || byte == 'O') {
    const int first = next(kEscapeTimeoutMs);
    if (first < 0) {
      // Nothing follows: Alt with "[" (no PC key) or with "O".
      return byte == 'O' ? Key::Extended(AltScan('O')) : kNoKey;
    }
    return byte == '[' ? DecodeCsi(first, next, modifiers) : DecodeSs3(first, next, modifiers);
  }
  const uint8_t alt = AltScan(byte);
  if (alt != 0) return Key::Extended(alt);
  // Alt with any other key is no PC key; a UTF-8 character is swallowed
  // whole.
  if (utf8 && byte >= 0x80) ReadUtf8(byte, next);
  return kNoKey;
}

}  // namespace

Key DecodeKey(int firstByte, const NextByte& next, bool utf8) {
  if (firstByte < 0 || firstByte > 0xFF) return kNoKey;
  if (firstByte == 0) return Key::Extended(scan::kCtrl2);
  if (firstByte == kEsc) return DecodeEscape(next, utf8);
  // Most terminals send DEL for the Backspace key.
  if (firstByte == 0x7F) return Key::Character(8);
  if (firstByte < 0x80 || !utf8) return Key::Character(static_cast<uint8_t>(firstByte));
  return KeyOfCharacter(ReadUtf8(firstByte, next));
}

Key KeyOfCharacter(int32_t character) {
  if (character < 0) return kRefused;
  const int code = Cp437FromUnicode(static_cast<char32_t>(character));
  if (code < 0x20 || code == 0x7F) return kRefused;
  return Key::Character(static_cast<uint8_t>(code));
}
