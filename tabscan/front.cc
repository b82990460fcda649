#include "tabscan/front.h"

#include <string>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "tabscan/dump.h"

void TabscanFront() {
  ClearScreen();
  std::string fileName;
  WriteText("Enter name of Lotus file to read: ");
  for (;;) {
    Key k = ReadKey();
    if (k.kind == Key::Kind::EndOfInput) RaiseRuntimeError(62);
    if (k.kind != Key::Kind::Character) continue;
    if (k.code == 13 || k.code == 10) break;
    fileName += static_cast<char>(k.code);
  }
  WriteLineEnd();
  DumpWorksheet(fileName);
  EndProgram();
}
