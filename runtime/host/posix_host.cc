#include "runtime/host/posix_host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <ctime>

#include "runtime/host/posix_signals.h"

namespace {

// A standard handle that the caller closed (`tabscan <&-`) would be taken by
// the next file the program opens: the terminal or the wake pipe would become
// standard input or output, and reading a pipe of its own would wait for
// ever. A closed handle is /dev/null instead: standard input that is empty,
// standard output that takes everything.
void OpenClosedStandardHandles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd, since those below it are open.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd && opened >= 0) close(opened);
  }
}

int OpenTerminal() {
  OpenClosedStandardHandles();
  return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

bool LocaleCharsetIsUtf8() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

}  // namespace

PosixProcess::PosixProcess() : utf8_(LocaleCharsetIsUtf8()) {}

void PosixProcess::Sleep(int milliseconds) {
  timespec t{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

void PosixProcess::InstallSignalHandlers() { InstallPosixSignalHandlers(); }

bool PosixProcess::TakeBreak() { return TakePosixBreak(); }

PosixHost::PosixHost()
    : terminal(OpenTerminal(), std::getenv("TERM")), streams(terminal.fd()) {}
