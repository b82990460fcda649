#include "runtime/host/posix_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/host/posix_signals.h"

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A handle that whoever shares it left in non-blocking mode: wait
        // until it takes more. A reader that has gone makes the next write
        // fail for good.
        pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

bool TerminalTypeAddressesCursor(const char* type) {
  return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

PosixTerminal::PosixTerminal(int fd, const char* type)
    : fd_(fd), addressesCursor_(TerminalTypeAddressesCursor(type)) {
  if (fd_ >= 0) NoteTerminal(fd_);
}

PosixTerminal::~PosixTerminal() {
  RestoreMode();
  if (fd_ < 0) return;
  // The handlers must not reach the descriptor once it is closed: it may be
  // some other file's by then.
  ForgetTerminal(fd_);
  close(fd_);
}

TerminalSize PosixTerminal::Size() {
  winsize ws{};
  if (fd_ < 0 || ioctl(fd_, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_col, ws.ws_row};
}

void PosixTerminal::EnterRawMode() {
  if (fd_ < 0 || rawMode_) return;
  if (tcgetattr(fd_, &savedMode_) != 0) return;
  termios raw = savedMode_;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  NoteRawMode(&savedMode_, &raw);
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    NoteRawMode(nullptr, nullptr);
    return;
  }
  rawMode_ = true;
}

void PosixTerminal::RestoreMode() {
  if (!rawMode_) return;
  // Forgotten first: a stop or a continue from here on must not take raw
  // mode again.
  NoteRawMode(nullptr, nullptr);
  rawMode_ = false;
  tcsetattr(fd_, TCSANOW, &savedMode_);
}

void PosixTerminal::Write(std::string_view bytes) {
  if (fd_ < 0 || bytes.empty()) return;
  // An ending signal shows the cursor again with a control sequence, which
  // only a terminal that takes them may get.
  if (addressesCursor_) NoteTerminalWritten();
  WriteAll(fd_, bytes);
}

TerminalEvents PosixTerminal::TakeEvents() { return TakePosixTerminalEvents(); }

int PosixTerminal::ReadByte(int timeoutMs) {
  if (fd_ < 0) return kEndOfInput;
  for (;;) {
    int ready = WaitReadable(fd_, timeoutMs);
    if (ready != 1) return ready;
    unsigned char b;
    ssize_t n = read(fd_, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return kEndOfInput;
  }
}
