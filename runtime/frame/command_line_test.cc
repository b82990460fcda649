/*
 * Checks ReadCommandLine and WriteReply through table-driven cases. One table covers command lines
 * that run, with their operands, and another covers those that end at once, with their stream,
 * status and exact reply text. A last test has WriteReply write to temporary files, to full or
 * unwritable devices and to a pipe whose reader has closed, and checks each exit status and what
 * reaches standard error.
 */
#include "runtime/frame/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Allows one operand, so a second operand is already extra; kNoOperands has an empty synopsis and
// allows none.
const ProgramUsage kOneOperand{"prog", "9.8.7", "[FILE]", "Does things.\n", 1};
const ProgramUsage kNoOperands{"none", "1.0", "", "Writes a file.\n", 0};

const std::string kProgHint = "Try 'prog --help' for more information.\n";

// Puts a program path in front as argv[0], which ReadCommandLine skips, so each case lists only
// the real arguments.
CommandLine Read(const ProgramUsage& usage, std::vector<const char*> args) {
  args.insert(args.begin(), "/usr/bin/prog");
  return ReadCommandLine(static_cast<int>(args.size()), args.data(), usage);
}

TEST(CommandLineTest, OperandsAndTheEndOfTheOptions) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    std::vector<std::string> operands;
  } cases[] = {
      {"nothing", {}, {}},
      {"a file", {"Sheet One.wks"}, {"Sheet One.wks"}},
      {"a lone dash is an operand", {"-"}, {"-"}},
      {"an empty operand", {""}, {""}},
      {"-- ends the options", {"--", "--help"}, {"--help"}},
      {"only the first -- ends them", {"--", "--"}, {"--"}},
      {"-- alone", {"--"}, {}},
  };
  // None of these end the program; only the first "--" is taken as the end of the options, and
  // anything after it, even "--help", is an operand.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line = Read(kOneOperand, c.args);
    EXPECT_FALSE(line.ends) << line.reply;
    EXPECT_EQ(c.operands, line.operands);
  }
}

TEST(CommandLineTest, RepliesThatEndTheProgram) {
  const std::string help =
      "Usage: prog [--help] [--version] [FILE]\n"
      "Does things.\n"
      "\n"
      "Options:\n"
      "  --help     show this help and exit\n"
      "  --version  show the name and version and exit\n"
      "  --         end of the options: what follows is an operand\n";
  // In "neither do C1 codes", the lone byte 0x9B is no UTF-8 lead and becomes "?", and C2 9B is a
  // C1 character and also becomes "?". The lone byte E9 starts a 3-byte sequence that is cut short
  // by the space, so it passes as one byte above 0x9F.
  const struct {
    const char* name;
    const ProgramUsage& usage;
    std::vector<const char*> args;
    bool toError;
    int status;
    std::string reply;
  } cases[] = {
      {"help", kOneOperand, {"--help"}, false, 0, help},
      {"help after an operand", kOneOperand, {"a", "b", "--help"}, false, 0, help},
      {"version", kOneOperand, {"--version"}, false, 0, "prog 9.8.7\n"},
      {"the first option decides", kOneOperand, {"--version", "--help"}, false, 0,
       "prog 9.8.7\n"},
      {"no synopsis", kNoOperands, {"--help"}, false, 0,
       "Usage: none [--help] [--version]\nWrites a file.\n" + help.substr(help.find("\nOptions"))},
      {"unknown option", kOneOperand, {"--bogus"}, true, 2,
       "prog: unknown option '--bogus'\n" + kProgHint},
      {"unknown short option", kOneOperand, {"-h"}, true, 2,
       "prog: unknown option '-h'\n" + kProgHint},
      {"an option with a value", kOneOperand, {"--help=all"}, true, 2,
       "prog: unknown option '--help=all'\n" + kProgHint},
      {"an unknown option before help", kOneOperand, {"-x", "--help"}, true, 2,
       "prog: unknown option '-x'\n" + kProgHint},
      {"a surplus operand", kOneOperand, {"a", "b", "c"}, true, 2,
       "prog: extra operand 'b'\n" + kProgHint},
      {"no operand taken", kNoOperands, {"x"}, true, 2,
       "none: extra operand 'x'\nTry 'none --help' for more information.\n"},
      {"control bytes never reach the terminal", kOneOperand, {"a", "\x1b[2J\n"}, true, 2,
       "prog: extra operand '?[2J?'\n" + kProgHint},
      // C1 codes as bytes and as UTF-8 characters (CSI is 0x9B, U+009B);
      // other characters, and bytes of another character set, stay.
      {"neither do C1 codes", kOneOperand, {"a", "\x9b" "2J\xc2\x9b" "2J caf\xc3\xa9 \xe9 \xe2\x82\xac"},
       true, 2, "prog: extra operand '?2J?2J caf\xc3\xa9 \xe9 \xe2\x82\xac'\n" + kProgHint},
  };
  // For "a surplus operand" with maxOperands 1, the message quotes operands[1], 'b', the first
  // operand past the limit, not the last one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line = Read(c.usage, c.args);
    EXPECT_TRUE(line.ends);
    EXPECT_EQ(c.toError, line.replyToError);
    EXPECT_EQ(c.status, line.exitStatus);
    EXPECT_EQ(c.reply, line.reply);
  }
}

TEST(CommandLineTest, TheReplyGoesToItsStreamAndAFailedWriteIsNoSuccess) {
  CommandLine help = Read(kOneOperand, {"--help"});
  CommandLine wrong = Read(kOneOperand, {"-x"});
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  EXPECT_EQ(0, WriteReply(help, out, err));
  EXPECT_EQ(2, WriteReply(wrong, out, err));
  // Rewinds the stream and reads it to the end, so this works on streams that have just been
  // written.
  auto contents = [](std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
  };
  EXPECT_EQ(help.reply, contents(out));
  EXPECT_EQ(wrong.reply, contents(err));
  std::fclose(out);
  std::fclose(err);

  // A full device, and a stream that takes no writes: the status says so,
  // and so does one line on standard error.
  std::FILE* full = std::fopen("/dev/full", "w");
  // Opened for reading only, so the write fails with EBADF. That is neither EPIPE nor a full disk,
  // so it gives 57 and one line on err.
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_TRUE(full && readOnly);
  err = std::tmpfile();
  ASSERT_TRUE(err);
  EXPECT_EQ(61, WriteReply(help, full, err));
  EXPECT_EQ(57, WriteReply(help, readOnly, err));
  // Both failures append to the same err stream, in call order: ENOSPC from the full device, then
  // EBADF from the read-only stream.
  EXPECT_EQ("prog: standard output: " + std::string(std::strerror(ENOSPC)) + "\n" +
                "prog: standard output: " + std::string(std::strerror(EBADF)) + "\n",
            contents(err));
  std::fclose(err);
  // A reader that has gone (with SIGPIPE ignored, as a caller may leave it)
  // ends it quietly with the status of a closed pipe, as it ends a run.
  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  // With the read end closed, every write to the pipe meets a gone reader.
  close(pipeEnds[0]);
  std::FILE* closedPipe = fdopen(pipeEnds[1], "w");
  err = std::tmpfile();
  ASSERT_TRUE(closedPipe && err);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  // Ignoring SIGPIPE makes the failed write return EPIPE instead of killing the test process; the
  // old action is put back right after.
  sigaction(SIGPIPE, &ignore, &before);
  // EPIPE maps to kOutputClosed, and ExitStatusFor turns that into 141 with no message on err.
  EXPECT_EQ(141, WriteReply(help, closedPipe, err));
  sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ("", contents(err));
  std::fclose(closedPipe);
  std::fclose(err);
  // A wrong command line keeps its status whatever becomes of the message.
  EXPECT_EQ(2, WriteReply(wrong, full, full));
  std::fclose(full);
  std::fclose(readOnly);
}

}  // namespace
