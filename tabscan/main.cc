#include "runtime/frame/program_frame.h"
#include "runtime/host/posix_host.h"
#include "tabscan/front.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"

int main() {
  PosixHost host;
  ProgramFrame frame(host.host(), "TABSCAN ");
  FileNames names(host.files, host.files, host.process.LocaleIsUtf8());
  ChannelList channels(names);
  frame.CloseFilesWith(channels);
  TabscanProgram program{frame.console(), channels, names};
  return frame.Run([&] { TabscanFront(program); });
}
