#include "tests/program_test.h"

#include "runtime/console.h"
#include "runtime/errors.h"

void ProgramTest::Start(std::string_view moduleName) { StartProgram(host, moduleName); }

int ProgramTest::Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit.status;
  }
  FlushConsole();
  return -1;
}

std::string ProgramTest::ScreenText(int last) {
  if (last < 0) last = ScreenRows();
  std::string text;
  for (int row = 1; row <= last; ++row) {
    if (row > 1) text += '\n';
    text += ScreenRowText(row);
  }
  return text;
}

void ProgramTest::TearDown() { CloseFilesForTest(); }
