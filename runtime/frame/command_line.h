// The command line of a program: the options --help and --version, "--"
// ending the options, and the operands. It is read before the program
// touches a file or the terminal; a command line that asks for help or the
// version, or a wrong one, ends the program with a reply instead of a run.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The exit status of a wrong command line. No run-time error has this
// number (see command_line.cc), so a caller can tell the two apart.
inline constexpr int kUsageStatus = 2;

// What a program says about its own command line.
struct ProgramUsage {
  std::string_view name;      // "tabscan"
  std::string_view version;   // "1.0.0"
  std::string_view synopsis;  // the operands after the name: "[FILE]", or empty
  std::string_view help;      // what --help prints after its usage line
  int maxOperands = 0;
};

struct CommandLine {
  // The program's name, for what it says on standard error.
  std::string program;
  // The operands, in order, when the program runs.
  std::vector<std::string> operands;
  // Whether the command line ends the program at once; then reply goes to
  // standard output (help, version) or standard error (a wrong command
  // line), and the program ends with exitStatus.
  bool ends = false;
  bool replyToError = false;
  std::string reply;
  int exitStatus = 0;
};

// Reads argv[1..argc-1]. Options are recognised anywhere before "--"; the
// first of --help, --version or an unknown option decides. A lone "-" is
// an operand. More operands than usage.maxOperands is a wrong command line.
CommandLine ReadCommandLine(int argc, const char* const* argv, const ProgramUsage& usage);

// Writes the reply of a command line that ends the program to out or err and
// returns the exit status. Help or the version that cannot be written ends
// like a failed write to standard output: 61 on a full disk, 57 otherwise,
// with one line on err that says why.
int WriteReply(const CommandLine& line, std::FILE* out, std::FILE* err);
