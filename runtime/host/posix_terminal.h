// The real controlling terminal, opened as /dev/tty.
#pragma once

#include <termios.h>

#include "runtime/host/host.h"

class PosixTerminal final : public Terminal {
 public:
  // fd is an open descriptor of the controlling terminal, or -1 when there
  // is none; the object owns it, and the signal handlers restore it while
  // the object lives. type is the terminal's type as TERM names it, or null
  // when TERM is unset.
  PosixTerminal(int fd, const char* type);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  int fd() const { return fd_; }

  bool Exists() override { return fd_ >= 0; }
  TerminalSize Size() override;
  bool AddressesCursor() override { return addressesCursor_; }
  void EnterRawMode() override;
  void RestoreMode() override;
  void Write(std::string_view bytes) override;
  int ReadByte(int timeoutMs) override;
  TerminalEvents TakeEvents() override;

 private:
  int fd_ = -1;
  bool addressesCursor_ = false;
  bool rawMode_ = false;
  termios savedMode_{};
};

// Whether a terminal of the type that TERM names (null when unset) moves
// its cursor on control sequences: every type but none, "" and "dumb".
bool TerminalTypeAddressesCursor(const char* type);

// Writes all bytes to fd, retrying on EINTR and short writes and waiting
// while a non-blocking fd is full. Returns 0 or the error that stopped it.
int WriteAll(int fd, std::string_view bytes);
