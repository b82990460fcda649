// One program run for one fuzz input: a run-time frame with its console, the
// file names and the file channels on an in-memory host, put together as
// the programs' main functions do. Every input gets a fresh one, so that no
// state of an earlier input (an open file, a line that ended with CR, the
// screen) reaches the next.
#pragma once

#include <string_view>

#include "runtime/console/console.h"
#include "runtime/frame/program_frame.h"
#include "runtime/host/memory_host.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"

struct FuzzProgram {
  // The host is set up before; it must outlive the program.
  FuzzProgram(MemoryHost& host, std::string_view moduleName)
      : frame(host.host(), moduleName), files(host.host(), frame) {}
  FuzzProgram(const FuzzProgram&) = delete;
  FuzzProgram& operator=(const FuzzProgram&) = delete;

  Console& console() { return frame.console(); }

  ProgramFrame frame;
  ProgramFiles files;
};
