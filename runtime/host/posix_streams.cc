#include "runtime/host/posix_streams.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/host/posix_signals.h"
#include "runtime/host/posix_terminal.h"

namespace {

// Whether fd is the controlling terminal. /dev/tty is a device of its own,
// so comparing device numbers with it tells nothing; tcgetpgrp succeeds only
// on the process's controlling terminal.
bool IsTerminal(int fd, int ttyFd) { return ttyFd >= 0 && isatty(fd) && tcgetpgrp(fd) != -1; }

}  // namespace

PosixStreams::PosixStreams(int ttyFd)
    : inputIsTerminal_(IsTerminal(STDIN_FILENO, ttyFd)),
      outputIsTerminal_(IsTerminal(STDOUT_FILENO, ttyFd)) {}

int PosixStreams::ReadInputByte(int timeoutMs) {
  while (start_ == end_) {
    if (ended_) return kEndOfInput;
    int ready = WaitReadable(STDIN_FILENO, timeoutMs);
    if (ready != 1) return ready;
    ssize_t n = read(STDIN_FILENO, buffer_, sizeof buffer_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended_ = true;
      return kEndOfInput;
    }
    start_ = 0;
    end_ = static_cast<size_t>(n);
  }
  return buffer_[start_++];
}

int PosixStreams::WriteOutput(std::string_view bytes) { return WriteAll(STDOUT_FILENO, bytes); }

int PosixStreams::WriteError(std::string_view bytes) { return WriteAll(STDERR_FILENO, bytes); }
