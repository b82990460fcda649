#include "tests/program_test.h"

void ProgramTest::Start(std::string_view moduleName) {
  channels_.reset();
  names_.reset();
  frame_.reset();
  frame_ = std::make_unique<ProgramFrame>(host.host(), moduleName);
  names_ = std::make_unique<FileNames>(host.files, host.files, host.process.LocaleIsUtf8());
  channels_ = std::make_unique<ChannelList>(*names_);
  frame_->CloseFilesWith(*channels_);
}

int ProgramTest::Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return frame_->TerminateProgram(end);
  }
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

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(output.substr(start, end - start));
  }
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}
