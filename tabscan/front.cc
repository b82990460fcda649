#include "tabscan/front.h"

#include <string>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "tabscan/dump.h"
#include "tabscan/input_line.h"
#include "tabscan/listing.h"

void TabscanFront() {
  ClearScreen();
  std::string fileName;
  do {
    InputLine("Enter name of Lotus file to read: ", fileName);
    // An empty answer shows which worksheet files there are, then asks again.
    if (fileName.empty()) ListFiles("*.WK?");
  } while (fileName.empty());
  DumpWorksheet(fileName);
  EndProgram();
}
