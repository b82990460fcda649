#include "runtime/frame/program_frame.h"
#include "runtime/host/posix_host.h"
#include "tabbuild/sample_sheet.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"

int main() {
  PosixHost host;
  ProgramFrame frame(host.host(), "TABBUILD");
  FileNames names(host.files, host.files, host.process.LocaleIsUtf8());
  ChannelList channels(names);
  frame.CloseFilesWith(channels);
  return frame.Run([&] { TabbuildMain(channels); });
}
