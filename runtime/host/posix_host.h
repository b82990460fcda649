// The real host: a POSIX system with its controlling terminal.
#pragma once

#include "runtime/host/host.h"
#include "runtime/host/posix_files.h"
#include "runtime/host/posix_streams.h"
#include "runtime/host/posix_terminal.h"

class PosixProcess final : public Process {
 public:
  // Reads the locale's character set from the environment. The terminal
  // that the signal handlers restore is PosixTerminal's.
  PosixProcess();

  bool LocaleIsUtf8() override { return utf8_; }
  void Sleep(int milliseconds) override;
  void InstallSignalHandlers() override;
  bool TakeBreak() override;

 private:
  bool utf8_ = false;
};

// One of each, for one run. Standard handles that the caller closed are
// /dev/null first, so that no file the program opens takes their numbers.
class PosixHost {
 public:
  PosixHost();
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  Host host() { return {terminal, streams, files, files, process}; }

  PosixTerminal terminal;
  PosixStreams streams;
  PosixFiles files;
  PosixProcess process;
};
