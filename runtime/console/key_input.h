// Key input: keys from the keyboard (the terminal's bytes decoded into PC
// keys) or, when standard input is not the console, the bytes of standard
// input. Bytes read ahead of their use (type-ahead met while waiting for the
// terminal's answer to a cursor position request) wait here.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "runtime/console/keys.h"
#include "runtime/host/host.h"

class KeyInput {
 public:
  // fromKeyboard: keys come from the terminal; otherwise from standard input.
  KeyInput(Terminal& terminal, StandardStreams& streams, Process& process, bool fromKeyboard,
           bool utf8);

  bool FromKeyboard() const { return fromKeyboard_; }

  // Called when a wait of ReadKey ends without a key and without a user
  // break: a terminal event is to be taken before the wait goes on.
  void OnInterrupted(std::function<void()> handler) { onInterrupted_ = std::move(handler); }

  // What PollKey found.
  struct Polled {
    std::string key;       // empty when none is waiting
    bool ended = false;    // standard input has no more bytes
    bool refused = false;  // a character that code page 437 lacks was typed
  };
  // The next key as a string, never waiting for one: empty when none is
  // waiting, one character code, or 0 followed by a PC scan code for an
  // extended key that the PC reports. Ctrl-Break is taken and gives no key.
  // On the standard-input route it is the next byte.
  Polled Poll();

  // Blocks until a key may be waiting, so that a loop on Poll does not spin.
  // Returns at once on the standard-input route. False when no key can come
  // any more (the terminal is gone).
  bool WaitForKey();

  // Waits for one key on the input route. Gives Key::Kind::Break when a user
  // break arrives and Key::Kind::EndOfInput when the input has ended.
  Key ReadKey();
  // ReadKey for the line editor. On the standard-input route a CR LF line
  // end is one: the LF right after the CR is taken with it (or passed over
  // at the start of the next line input, when it came too late for that);
  // and in a UTF-8 locale the bytes of a UTF-8 character become its code
  // page 437 code as typed keys do (KeyOfCharacter), or Refused.
  Key ReadLineKey();
  // Whether a key is waiting, without waiting for one.
  bool KeyWaiting();
  // Drops every key typed so far.
  void DiscardTypeAhead();

  // Asks the terminal where its cursor stands and reads the answer; keys
  // typed meanwhile are kept for later. Nothing when no answer comes.
  std::optional<std::pair<int, int>> AskCursorPosition();

  // Puts the terminal in raw mode unless this input has done so already.
  // Every read from the terminal does it first, so a run that reads nothing
  // from the terminal leaves its mode alone.
  void UseRawMode();
  // Gives the terminal back the mode that raw mode replaced.
  void RestoreMode();

 private:
  int NextByte(int timeoutMs);
  int TerminalByte(int timeoutMs);
  Key Decode(int first);
  Key DecodeInputCharacter(uint8_t lead);

  Terminal& terminal_;
  StandardStreams& streams_;
  Process& process_;
  bool fromKeyboard_;
  bool utf8_;
  std::deque<int> pending_;  // input bytes read ahead of their use
  std::function<void()> onInterrupted_;
  bool lineEndedWithReturn_ = false;
  bool rawMode_ = false;
};
