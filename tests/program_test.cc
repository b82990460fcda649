/*
 * Sets up one program's frame and channels on the fixture's in-memory host, runs test bodies
 * through the frame, and reads the screen back as text.
 */
#include "tests/program_test.h"

#include <memory>
#include <optional>

void ProgramTest::Start(std::string_view moduleName, ReadsKeys readsKeys) {
  // files_ goes first because its channels were handed to frame_ to close at the program's end.
  files_.reset();
  frame_.reset();
  frame_ = std::make_unique<ProgramFrame>(host.host(), moduleName, readsKeys);
  files_ = std::make_unique<ProgramFiles>(host.host(), *frame_);
}

void ProgramTest::RenewHost() {
  files_.reset();
  frame_.reset();
  // The host is rebuilt in place, so references to the member stay valid.
  std::destroy_at(&host);
  std::construct_at(&host);
}

int ProgramTest::Run(const std::function<void()>& body) {
  // RunFlow gives a ProgramEnd only when the program ended inside body.
  if (std::optional<ProgramEnd> end = RunFlow(body)) return frame_->TerminateProgram(*end);
  console().Flush();
  return -1;
}

std::string ProgramTest::ScreenText(int last) {
  if (last < 0) last = screen().Rows();
  std::string text;
  for (int row = 1; row <= last; ++row) {
    if (row > 1) text += '\n';
    text += screen().RowText(row);
  }
  return text;
}
