#include "runtime/console/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/host/host.h"

namespace {

using namespace std::string_literals;

// Serves the bytes of a terminal one by one; when they run out it answers
// atEnd (kTimedOut unless a case says otherwise). Records every wait asked
// for.
class FakeTerminal {
 public:
  FakeTerminal(std::string bytes, int atEnd) : bytes_(std::move(bytes)), atEnd_(atEnd) {}

  int First() { return static_cast<uint8_t>(bytes_[position_++]); }
  NextByte Source() {
    return [this](int timeoutMs) {
      waits_.push_back(timeoutMs);
      if (position_ == bytes_.size()) return atEnd_;
      return static_cast<int>(static_cast<uint8_t>(bytes_[position_++]));
    };
  }
  std::string Rest() const { return bytes_.substr(position_); }
  const std::vector<int>& Waits() const { return waits_; }

 private:
  std::string bytes_;
  int atEnd_;
  size_t position_ = 0;
  std::vector<int> waits_;
};

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x21 && byte < 0x7F) {
      out.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

Key Ch(uint8_t c) { return Key::Character(c); }
Key Ex(uint8_t scan) { return Key::Extended(scan); }
const Key kNone{};
const Key kRefused{Key::Kind::Refused, 0};

struct Case {
  std::string bytes;
  Key expected;
  std::string rest = "";  // bytes that the key must leave unread
  bool utf8 = true;
  int atEnd = kTimedOut;
};

const Case kCases[] = {
    // Single bytes.
    {"a", Ch('a')},
    {"\r", Ch(13)},
    {"\x03", Ch(3)},
    {"\x7f", Ch(8)},
    {"\0"s, Ex(scan::kCtrl2)},
    {"ab", Ch('a'), "b"},

    // The Esc key: nothing follows in time, the input ends, a break is pending.
    {"\x1b", Ch(27)},
    {"\x1b", Ch(27), "", true, kEndOfInput},
    {"\x1b", Ch(27), "", true, kInterrupted},
    {"\x1b\x1b", Ch(27)},

    // xterm, normal and application cursor modes.
    {"\x1b[A", Ex(scan::kUp)},
    {"\x1b[B", Ex(scan::kDown)},
    {"\x1b[C", Ex(scan::kRight)},
    {"\x1b[D", Ex(scan::kLeft)},
    {"\x1b[H", Ex(scan::kHome)},
    {"\x1b[F", Ex(scan::kEnd)},
    {"\x1bOA", Ex(scan::kUp)},
    {"\x1bOD", Ex(scan::kLeft)},
    {"\x1bOH", Ex(scan::kHome)},
    {"\x1bOF", Ex(scan::kEnd)},
    {"\x1bOP", Ex(59)},
    {"\x1bOS", Ex(62)},
    {"\x1b[15~", Ex(63)},
    {"\x1b[17~", Ex(64)},
    {"\x1b[21~", Ex(68)},
    {"\x1b[23~", Ex(scan::kF11)},
    {"\x1b[24~", Ex(scan::kF12)},
    {"\x1b[2~", Ex(scan::kIns)},
    {"\x1b[3~", Ex(scan::kDel)},
    {"\x1b[5~", Ex(scan::kPgUp)},
    {"\x1b[6~", Ex(scan::kPgDn)},
    {"\x1b[Z", Ex(scan::kShiftTab)},
    {"\x1bOM", Ch(13)},  // the numeric pad's Enter in application mode

    // xterm modifier parameters: 2 Shift, 3 Alt, 5 Ctrl, combinations.
    {"\x1b[1;5D", Ex(scan::kCtrlLeft)},
    {"\x1b[1;5C", Ex(scan::kCtrlRight)},
    {"\x1b[1;5H", Ex(scan::kCtrlHome)},
    {"\x1b[1;5F", Ex(scan::kCtrlEnd)},
    {"\x1b[5;5~", Ex(scan::kCtrlPgUp)},
    {"\x1b[6;5~", Ex(scan::kCtrlPgDn)},
    {"\x1b[1;2P", Ex(84)},
    {"\x1b[1;5P", Ex(94)},
    {"\x1b[1;3P", Ex(104)},
    {"\x1b[15;5~", Ex(98)},
    {"\x1b[21;3~", Ex(113)},
    {"\x1b[21;2~", Ex(93)},
    {"\x1b[23;2~", Ex(135)},
    {"\x1b[24;2~", Ex(136)},
    {"\x1b[23;5~", Ex(137)},
    {"\x1b[24;5~", Ex(138)},
    {"\x1b[23;3~", Ex(139)},
    {"\x1b[24;3~", Ex(140)},
    {"\x1b[1;6P", Ex(94)},   // Ctrl-Shift: Ctrl
    {"\x1b[1;4Q", Ex(105)},  // Alt-Shift: Alt
    {"\x1b[1;8R", Ex(96)},   // Ctrl-Alt-Shift: Ctrl
    {"\x1b[1;9S", Ex(107)},  // Meta counts as Alt
    {"\x1b[1;16P", Ex(94)},  // every modifier, Meta too: Ctrl
    {"\x1b[1;7D", Ex(scan::kCtrlLeft)},
    {"\x1bO5C", Ex(scan::kCtrlRight)},  // older SS3 form with the modifier alone
    {"\x1bO1;2P", Ex(84)},
    // Combinations that the PC reports as no key.
    {"\x1b[1;5A", kNone},
    {"\x1b[1;5B", kNone},
    {"\x1b[1;2D", kNone},
    {"\x1b[1;3C", kNone},
    {"\x1b[3;5~", kNone},
    {"\x1b[1;5Z", kNone},

    // VT220 and the Linux console.
    {"\x1b[11~", Ex(59)},
    {"\x1b[14~", Ex(62)},
    {"\x1b[1~", Ex(scan::kHome)},
    {"\x1b[4~", Ex(scan::kEnd)},
    {"\x1b[[A", Ex(59)},
    {"\x1b[[E", Ex(63)},
    {"\x1b[25~", Ex(86)},  // Shift-F3
    {"\x1b[34~", Ex(93)},  // Shift-F10

    // rxvt.
    {"\x1b[7~", Ex(scan::kHome)},
    {"\x1b[8~", Ex(scan::kEnd)},
    {"\x1b[7^", Ex(scan::kCtrlHome)},
    {"\x1b[8^", Ex(scan::kCtrlEnd)},
    {"\x1b[5^", Ex(scan::kCtrlPgUp)},
    {"\x1b[6^", Ex(scan::kCtrlPgDn)},
    {"\x1b[11^", Ex(94)},
    {"\x1b[24^", Ex(138)},
    {"\x1b[23$", Ex(135)},
    {"\x1b[12@", Ex(95)},
    {"\x1b[2$x", kNone, "x"},  // Shift-Ins
    {"\x1bOd", Ex(scan::kCtrlLeft)},
    {"\x1bOc", Ex(scan::kCtrlRight)},
    {"\x1bOa", kNone},
    {"\x1b[d", kNone},
    {"\x1b\x1b[11~", Ex(104)},  // Alt sent as an ESC prefix
    {"\x1b\x1b[A", kNone},
    {"\x1b\x1bq", Ex(16)},

    // ESC with a letter or a digit-row key is Alt with it.
    {"\x1bq", Ex(16)},
    {"\x1bP", Ex(25)},
    {"\x1b" "a", Ex(30)},
    {"\x1bL", Ex(38)},
    {"\x1bz", Ex(44)},
    {"\x1bm", Ex(50)},
    {"\x1b" "1", Ex(scan::kAlt1)},
    {"\x1b" "0", Ex(129)},
    {"\x1b-", Ex(130)},
    {"\x1b=", Ex(131)},
    {"\x1bO", Ex(24)},
    {"\x1b,x", kNone, "x"},
    {"\x1b\rx", kNone, "x"},
    {"\x1b[", kNone},

    // Unknown or cut-off sequences are swallowed up to their final byte.
    {"\x1b[99~x", kNone, "x"},
    {"\x1b[?1;2cx", kNone, "x"},
    {"\x1b[1 qx", kNone, "x"},
    {"\x1b[24;80Rx", kNone, "x"},
    {"\x1b[1;2;3Cx", kNone, "x"},
    {"\x1b[Ex", kNone, "x"},
    {"\x1b[[Zx", kNone, "x"},
    {"\x1bOzx", kNone, "x"},
    {"\x1b[1\x07x", kNone, "x"},
    {"\x1b[1;5", kNone},
    {"\x1b[1;", kNone, "", true, kEndOfInput},

    // UTF-8 characters.
    {"\xc3\xa9", Ch(130)},
    {"\xe2\x96\x91", Ch(176)},
    {"\xc2\xa0x", Ch(255), "x"},
    // The pictures of the control codes are refused: a pasted heart (3) does
    // not break, a note (13) does not end the line, an inverse bullet (8)
    // does not delete, and so on.
    {"\xe2\x98\xbax", kRefused, "x"},  // U+263A, code 1
    {"\xe2\x99\xa5", kRefused},        // U+2665, code 3
    {"\xe2\x97\x98", kRefused},        // U+25D8, code 8
    {"\xe2\x99\xaa", kRefused},        // U+266A, code 13
    {"\xe2\x86\x90", kRefused},        // U+2190, code 27
    {"\xe2\x96\xbc", kRefused},        // U+25BC, code 31
    {"\xe2\x8c\x82", kRefused},        // U+2302, code 127
    {"\xe2\x82\xac", kRefused},
    {"\xf0\x9f\x98\x80x", kRefused, "x"},
    {"\xc3", kRefused},
    {"\xc3" "Ax", kRefused, "x"},
    {"\x80x", kRefused, "x"},
    {"\xc0\xafx", kRefused, "x"},
    {"\xed\xa0\x80x", kRefused, "x"},
    {"\x1b\xc3\xa9x", kNone, "x"},

    // Without UTF-8 every byte from 128 up is a character of its own.
    {"\xe9\xa9", Ch(0xe9), "\xa9", false},
    {"\x80", Ch(0x80), "", false},
    {"\x1b[A", Ex(scan::kUp), "", false},
    {"\x1b\xe9x", kNone, "x", false},
};

TEST(DecodeKeyTest, Sequences) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(Printable(c.bytes) + (c.utf8 ? "" : " (not UTF-8)"));
    FakeTerminal terminal(c.bytes, c.atEnd);
    const int first = terminal.First();
    const Key key = DecodeKey(first, terminal.Source(), c.utf8);
    EXPECT_EQ(key.kind, c.expected.kind);
    EXPECT_EQ(int{key.code}, int{c.expected.code});
    EXPECT_EQ(Printable(terminal.Rest()), Printable(c.rest));
    for (const int wait : terminal.Waits()) EXPECT_EQ(wait, kEscapeTimeoutMs);
  }
}

// Esc alone is known once one short wait runs out: long enough for the rest
// of a sequence that a terminal sends at once, too short for a user to notice
// a delay after pressing Esc.
TEST(DecodeKeyTest, EscAloneIsKnownAfterABriefWait) {
  FakeTerminal terminal("\x1b", kTimedOut);
  const int first = terminal.First();
  EXPECT_EQ(DecodeKey(first, terminal.Source(), true), Ch(27));
  ASSERT_EQ(terminal.Waits().size(), 1u);
  EXPECT_GE(terminal.Waits()[0], 10);
  EXPECT_LE(terminal.Waits()[0], 100);
}

// A terminal that keeps sending sequence bytes cannot hold a key forever.
TEST(DecodeKeyTest, EndlessSequenceIsCutShort) {
  FakeTerminal terminal("\x1b[" + std::string(200, '1'), kTimedOut);
  const int first = terminal.First();
  EXPECT_EQ(DecodeKey(first, terminal.Source(), true), kNone);
  EXPECT_GE(terminal.Rest().size(), 150u);

  FakeTerminal escapes(std::string(200, '\x1b'), kTimedOut);
  const int escape = escapes.First();
  EXPECT_EQ(DecodeKey(escape, escapes.Source(), true), Ch(27));
  EXPECT_GE(escapes.Rest().size(), 150u);
}

}  // namespace
