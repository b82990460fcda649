/*
 * Entry point of tabbuild. It reads the command line and, when the command line ends the run,
 * writes the reply and returns. Otherwise it runs the sample sheet's main flow in a program frame
 * on the POSIX host and returns the frame's exit status.
 */
#include <cstdio>

#include "runtime/frame/command_line.h"
#include "runtime/frame/program_frame.h"
#include "runtime/host/posix_host.h"
#include "tabbuild/sample_sheet.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"

namespace {

const ProgramUsage kUsage{
    .name = "tabbuild",
    .version = TAB_VERSION,
    .synopsis = "",
    .help =
        "Write the sample worksheet TABSHEET.WKS (44 records, 664 bytes, in the\n"
        "Lotus worksheet format) into the current directory. Reads no keys and,\n"
        "when all goes well, prints nothing.\n"
        "\n"
        "Exit status: 0 when the sheet was written, the number of the run-time\n"
        "error that ended the run, 2 for a wrong command line.\n",
    .maxOperands = 0,
};

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv, kUsage);
  if (line.ends) return WriteReply(line, stdout, stderr);
  PosixHost host;
  // The sheet is written without a key: the terminal is taken only for the
  // key wait after an error report.
  ProgramFrame frame(host.host(), "TABBUILD", ReadsKeys::No);
  ProgramFiles files(host.host(), frame);
  // TabbuildMain never returns; the frame's Run turns its normal end or its run-time error into
  // the exit status.
  return frame.Run([&] { TabbuildMain(files.channels); });
}
