#include "runtime/frame/command_line.h"

#include <cerrno>
#include <cstring>

#include "runtime/frame/program_frame.h"
#include "runtime/frame/run_time_error.h"

// A wrong command line must not look like a run-time error to the caller.
#define TAB_CHECK_USAGE_STATUS(number, name, text) \
  static_assert((number) != kUsageStatus, "a run-time error has the usage status");
TAB_RUN_TIME_ERRORS(TAB_CHECK_USAGE_STATUS)
#undef TAB_CHECK_USAGE_STATUS

namespace {

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0.
size_t Utf8Length(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
  if (length == 0 || bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// An argument as the messages quote it: control codes show as "?", so that
// no argument can send a control sequence to the terminal. Those are the C0
// codes and DEL, and the C1 codes (0x80 to 0x9F), which some terminals act
// on both as bytes and as UTF-8 characters; other characters stay.
std::string Quoted(std::string_view argument) {
  std::string text = "'";
  for (size_t i = 0; i < argument.size();) {
    const auto b = static_cast<unsigned char>(argument[i]);
    const size_t length = Utf8Length(argument.substr(i));
    if (length > 0) {
      const bool c1 = b == 0xC2 && static_cast<unsigned char>(argument[i + 1]) <= 0x9F;
      text += c1 ? std::string_view("?") : argument.substr(i, length);
      i += length;
    } else {
      text += b < 32 || (b >= 127 && b <= 0x9F) ? '?' : argument[i];
      ++i;
    }
  }
  return text + "'";
}

CommandLine Reply(const ProgramUsage& usage, std::string text) {
  CommandLine line;
  line.program = usage.name;
  line.ends = true;
  line.reply = std::move(text);
  return line;
}

CommandLine Wrong(const ProgramUsage& usage, const std::string& message) {
  CommandLine line;
  line.program = usage.name;
  line.ends = true;
  line.replyToError = true;
  line.exitStatus = kUsageStatus;
  line.reply = std::string(usage.name) + ": " + message + "\nTry '" + std::string(usage.name) +
               " --help' for more information.\n";
  return line;
}

std::string HelpText(const ProgramUsage& usage) {
  std::string text = "Usage: " + std::string(usage.name) + " [--help] [--version]";
  if (!usage.synopsis.empty()) text += " " + std::string(usage.synopsis);
  text += "\n";
  text += usage.help;
  text +=
      "\nOptions:\n"
      "  --help     show this help and exit\n"
      "  --version  show the name and version and exit\n"
      "  --         end of the options: what follows is an operand\n";
  return text;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, const ProgramUsage& usage) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--help") {
      return Reply(usage, HelpText(usage));
    } else if (options && argument == "--version") {
      return Reply(usage, std::string(usage.name) + " " + std::string(usage.version) + "\n");
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      return Wrong(usage, "unknown option " + Quoted(argument));
    } else {
      line.operands.emplace_back(argument);
    }
  }
  if (static_cast<int>(line.operands.size()) > usage.maxOperands) {
    return Wrong(usage, "extra operand " + Quoted(line.operands[usage.maxOperands]));
  }
  return line;
}

int WriteReply(const CommandLine& line, std::FILE* out, std::FILE* err) {
  std::FILE* to = line.replyToError ? err : out;
  errno = 0;
  bool written = std::fputs(line.reply.c_str(), to) >= 0;
  written = std::fflush(to) == 0 && written;
  if (written || line.replyToError) return line.exitStatus;
  // A stream that fails without saying why is a device error. The failure
  // ends the program as a failed standard output ends a run: quietly when
  // the reader has gone, else said once on standard error, so that the
  // status is not the only trace.
  const int hostError = errno != 0 ? errno : EIO;
  if (hostError != EPIPE) {
    std::fprintf(err, "%s: standard output: %s\n", line.program.c_str(), std::strerror(hostError));
    std::fflush(err);
  }
  return ExitStatusFor(EndOfFailedOutput(hostError).code);
}
