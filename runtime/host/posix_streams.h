// The real standard input, output and error.
#pragma once

#include <cstddef>

#include "runtime/host/host.h"

class PosixStreams final : public StandardStreams {
 public:
  // ttyFd is the controlling terminal's descriptor, or -1.
  explicit PosixStreams(int ttyFd);

  bool InputIsTerminal() override { return inputIsTerminal_; }
  bool OutputIsTerminal() override { return outputIsTerminal_; }
  int ReadInputByte(int timeoutMs) override;
  int WriteOutput(std::string_view bytes) override;
  int WriteError(std::string_view bytes) override;

 private:
  bool inputIsTerminal_ = false;
  bool outputIsTerminal_ = false;
  // Standard input is read in blocks; bytes not yet handed out wait here.
  unsigned char buffer_[4096];
  size_t start_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
};
