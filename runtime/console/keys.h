// Turns the bytes that a terminal sends into PC keys: characters with their
// code page 437 codes, and extended keys with their PC keyboard scan codes.
#pragma once

#include <cstdint>
#include <functional>

struct Key {
  enum class Kind : uint8_t {
    None,       // nothing usable: an unknown sequence, swallowed whole
    Character,  // code holds the character code 0..255
    Extended,   // code holds the PC scan code
    Refused,    // a character that code page 437 lacks; the bell answers it
    Break,       // Ctrl-Break (a user break)
    EndOfInput,  // the input has no more keys
  };
  Kind kind = Kind::None;
  uint8_t code = 0;

  static Key Character(uint8_t c) { return {Kind::Character, c}; }
  static Key Extended(uint8_t scan) { return {Kind::Extended, scan}; }
  friend bool operator==(const Key&, const Key&) = default;
};

// Scan codes of the extended keys that the programs act on.
namespace scan {
inline constexpr uint8_t kCtrl2 = 3, kShiftTab = 15, kF1 = 59, kF10 = 68, kHome = 71, kUp = 72,
                         kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
                         kIns = 82, kDel = 83, kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104,
                         kCtrlPrtSc = 114, kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117,
                         kCtrlPgDn = 118, kCtrlHome = 119, kAlt1 = 120, kCtrlPgUp = 132,
                         kF11 = 133, kF12 = 134;
}  // namespace scan

// Gives the next byte of the terminal: waits up to timeoutMs and returns the
// byte, kTimedOut, kEndOfInput or kInterrupted (see runtime/host/host.h).
using NextByte = std::function<int(int timeoutMs)>;

// Milliseconds after a lone ESC within which a following byte makes it the
// start of a sequence.
inline constexpr int kEscapeTimeoutMs = 50;

// Decodes one key whose first byte has already been read. Further bytes of
// an escape sequence or of a UTF-8 character come from next, each waited for
// at most kEscapeTimeoutMs; a key never waits longer.
// - Sequences of xterm, VT220, rxvt and the Linux console (CSI and SS3
//   forms, with xterm modifier parameters and rxvt's "$", "^" and "@"
//   endings) become extended keys. Of several modifiers only the strongest
//   counts (Ctrl, then Alt, then Shift); a combination that the PC reports
//   as no key (Shift or Alt with a cursor key, Ctrl with Up or Down) gives
//   None. Unknown sequences are read up to their final byte and give None;
//   so does a sequence whose bytes stop coming or that runs past 32 bytes.
// - ESC with a letter (either case) or a digit-row key is Alt with that key;
//   ESC with any other byte gives None (ESC O with nothing after it is
//   Alt-O, the prefix of a sequence otherwise). ESC alone (nothing within
//   kEscapeTimeoutMs, end of input, a user break) is the character 27. ESC
//   ESC makes the rest Alt: ESC ESC followed by a sequence is that key with
//   Alt, ESC ESC alone is one Esc key.
// - NUL is Ctrl-2 (scan code 3); DEL (127), which most terminals send for
//   the Backspace key, is Backspace (8); the other bytes below 128 are
//   characters as they are.
// - With utf8, a byte from 128 up starts a UTF-8 character, which becomes
//   its code page 437 code (KeyOfCharacter); a malformed one gives Refused,
//   and a byte that breaks off a character is consumed with it. Without
//   utf8, every byte from 128 up is a character as it is.
// Break is never the result: Ctrl-Break arrives as a signal, not as bytes.
Key DecodeKey(int firstByte, const NextByte& next, bool utf8);

// The key of a Unicode character that arrived as UTF-8: its code page 437
// code (U+00E9 gives 130, U+2591 176), or Refused when the code page lacks
// it or when the code is a control code. The glyphs that the PC shows for
// the control codes (U+263A for 1, U+2665 for 3, U+266A for 13, U+2302 for
// 127, ...) are refused: only the keys themselves act as control keys, so a
// pasted picture can neither break, end nor edit a line.
Key KeyOfCharacter(int32_t character);
