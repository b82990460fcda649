/*
 * Reads the command line and answers --help, --version or a wrong command line before any host is
 * set up. Otherwise it builds the POSIX host, the program frame, the files over both and the
 * tabscan program, then runs TabscanFront inside frame.Run. frame.Run's result is the exit status.
 * Without an operand, TabscanFront is called with no name.
 */
#include <cstdio>

#include "runtime/frame/command_line.h"
#include "runtime/frame/program_frame.h"
#include "runtime/host/posix_host.h"
#include "tabscan/front.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"

namespace {

const ProgramUsage kUsage{
    .name = "tabscan",
    .version = TAB_VERSION,
    .synopsis = "[FILE]",
    .help =
        "Show the records of a worksheet file in the Lotus worksheet format, one\n"
        "line per record, a screenful at a time (Esc at a pause ends the walk).\n"
        "\n"
        "Without FILE, asks for the name of the file; an empty answer lists the\n"
        "*.WK? files of the current directory. FILE is opened as given, without\n"
        "asking. With standard output redirected, the lines go there without\n"
        "pauses, and nothing is drawn on the terminal unless a name is typed there.\n"
        "\n"
        "Exit status: 0 at a normal end, the number of the run-time error that\n"
        "ended the run, 130 after Ctrl-C at the prompt, 141 when the reader of\n"
        "standard output went away, 2 for a wrong command line.\n",
    .maxOperands = 1,
};

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv, kUsage);
  // A reply ends the run here, so neither the terminal nor the directory is touched.
  if (line.ends) return WriteReply(line, stdout, stderr);
  PosixHost host;
  const bool named = !line.operands.empty();
  // With the file named, keys are read only at the pauses, which come only
  // when the lines go to the screen.
  const ReadsKeys readsKeys =
      !named || host.streams.OutputIsTerminal() ? ReadsKeys::Yes : ReadsKeys::No;
  // "TABSCAN " is padded to eight characters because it is the module name shown in run-time error
  // reports.
  ProgramFrame frame(host.host(), "TABSCAN ", readsKeys);
  ProgramFiles files(host.host(), frame);
  // files uses the frame, and the program uses parts of both, so all three must be built in this
  // order.
  TabscanProgram program{frame.console(), files.channels, files.names};
  return frame.Run([&] {
    if (named) {
      TabscanFront(program, line.operands.front());
    } else {
      TabscanFront(program);
    }
  });
}
