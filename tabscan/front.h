// The front of the dump program: the file-name prompt, then the dump.
#pragma once

#include <string_view>

#include "runtime/console/console.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"

// What the dump program works with: its console, its file channels and the
// host's file names.
struct TabscanProgram {
  Console& console;
  ChannelList& channels;
  FileNames& names;
};

// The program's own flow: clears the screen, asks for a file name (listing
// the worksheet files after an empty answer), dumps the file and ends.
[[noreturn]] void TabscanFront(TabscanProgram& program);
// The same for a file named on the command line: the screen is cleared as
// before the prompt, and the file, a host path taken as given, is dumped
// without asking.
[[noreturn]] void TabscanFront(TabscanProgram& program, std::string_view hostPath);
