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

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}
