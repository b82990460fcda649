/*
 * Runs the dump program: the prompted form asks until a name is given, listing worksheet files
 * after each empty answer; the named form dumps a command-line path without asking.
 */
#include "tabscan/front.h"

#include <string>

#include "runtime/frame/program_frame.h"
#include "tabscan/dump.h"
#include "tabscan/input_line.h"
#include "tabscan/listing.h"

void TabscanFront(TabscanProgram& program) {
  program.console.ClearScreen();
  std::string fileName;
  do {
    InputLine(program.console, "Enter name of Lotus file to read: ", fileName);
    // An empty answer shows which worksheet files there are, then asks again.
    if (fileName.empty()) ListFiles(program.console, program.names, "*.WK?");
  } while (fileName.empty());
  DumpWorksheet(program.console, program.channels, fileName);
  EndProgram();
}

void TabscanFront(TabscanProgram& program, std::string_view hostPath) {
  program.console.ClearScreen();
  // HostPath rules take the name as a host path, as given.
  DumpWorksheet(program.console, program.channels, hostPath, NameRules::HostPath);
  EndProgram();
}
