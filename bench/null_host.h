// A host for the micro benchmarks: no terminal, standard input and output
// redirected, and every byte for standard output thrown away, so that a
// benchmark of print items measures the console's own work and no write.
// Files and directory search are the real host's.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/host/host.h"
#include "runtime/host/posix_files.h"

class NullTerminal final : public Terminal {
 public:
  bool Exists() override { return false; }
  TerminalSize Size() override { return {}; }
  bool AddressesCursor() override { return false; }
  void EnterRawMode() override {}
  void RestoreMode() override {}
  void Write(std::string_view) override {}
  int ReadByte(int) override { return kEndOfInput; }
  TerminalEvents TakeEvents() override { return {}; }
};

class NullStreams final : public StandardStreams {
 public:
  // Bytes that WriteOutput was given, and in how many calls.
  size_t outputBytes = 0;
  size_t outputWrites = 0;

  bool InputIsTerminal() override { return false; }
  bool OutputIsTerminal() override { return false; }
  int ReadInputByte(int) override { return kEndOfInput; }
  int WriteOutput(std::string_view bytes) override {
    outputBytes += bytes.size();
    ++outputWrites;
    return 0;
  }
  int WriteError(std::string_view) override { return 0; }
};

class NullProcess final : public Process {
 public:
  bool LocaleIsUtf8() override { return true; }
  void Sleep(int) override {}
  void InstallSignalHandlers() override {}
  bool TakeBreak() override { return false; }
};

// One of each; the handles of host() refer to these.
class NullHost {
 public:
  NullHost() = default;
  NullHost(const NullHost&) = delete;
  NullHost& operator=(const NullHost&) = delete;

  Host host() { return {terminal, streams, files, files, process}; }

  NullTerminal terminal;
  NullStreams streams;
  PosixFiles files;
  NullProcess process;
};
