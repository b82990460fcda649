#include "runtime/frame/program_frame.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "tests/program_test.h"

namespace {

// The type in which a call site reaches the run-time services.
template <typename F>
struct SiteOf;
template <typename S>
struct SiteOf<ErrorLocation (*)(const S&)> {
  using type = S;
};
using Site = SiteOf<decltype(&LocationOf)>::type;

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

std::string AddressOf(const Site& where) {
  ErrorLocation l = LocationOf(where);
  return Hex4(l.unit) + ":" + Hex4(l.line);
}

// Raises code as the run-time services do: error numbers through
// RaiseRuntimeError, internal codes through RaiseCondition.
[[noreturn]] void Raise(uint16_t code, const Site& where) {
  if (code <= 255) RaiseRuntimeError(static_cast<RunTimeError>(code), where);
  RaiseCondition(code, where);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ProgramFrameTest : public ProgramTest {
 protected:
  // A fresh host and program for the next case of a table.
  void Fresh(bool stdinConsole, bool stdoutConsole, const char* module = "TABSCAN ") {
    RenewHost();
    host.streams.inputIsTerminal = stdinConsole;
    host.streams.outputIsTerminal = stdoutConsole;
    Start(module);
  }
  // Run, keeping in endCode the termination code of the end that body
  // raised (0xFFFF when it raised none).
  int RunKeepingEnd(const std::function<void()>& body) {
    endCode = 0xFFFF;
    return Run([&] {
      try {
        body();
      } catch (const ProgramEnd& end) {
        endCode = end.code;
        throw;
      }
    });
  }
  // Every end leaves the terminal in the mode it started in.
  void ExpectTerminalRestored() {
    EXPECT_FALSE(host.terminal.rawMode);
    EXPECT_EQ(host.terminal.rawModeEntries, host.streams.inputIsTerminal ? 1 : 0);
  }

  uint16_t endCode = 0xFFFF;
};

TEST(MessageTextTest, KeysAndTheFallback) {
  const struct {
    uint16_t key;
    const char* text;
  } cases[] = {
      {5, "Illegal function call"},
      {0x1005, "Illegal function call"},
      {7, "Out of memory"},
      {14, "Out of string space"},
      {53, "File not found"},
      {62, "Input past end of file"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {255, "Unprintable error"},
      {0x10FF, "Unprintable error"},
      {1, "Unprintable error"},
      {8, "Unprintable error"},
      {100, "Unprintable error"},
      {0, "Unprintable error"},
      {0x1234, "Unprintable error"},
      {0xFFFF, "Unprintable error"},
      {0x8000, "Redo from start"},
      {0x8001, "Bytes free\r"},
      {0x8007, "Hit any key to return to system"},
      {0x8008, " in "},
      {0x800B, "module "},
      {0x800C, " at address "},
      {0x800D, "*Break*"},
      {0x9000, "String space corrupt"},
      {0x9007, "Out of stack space"},
      {0x9800, "Requires DOS 2.10 or later"},
      {0x9802, "Out of memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageText(c.key), c.text) << std::hex << c.key;
}

struct ReportCase {
  const char* module;
  uint16_t code;
  std::string line;  // the report line up to the location
  bool located;
  int status;
};

TEST_F(ProgramFrameTest, ReportOnRedirectedOutputByteForByte) {
  const ReportCase cases[] = {
      {"TABSCAN ", 53, "File not found in module TABSCAN  at address ", true, 53},
      {"TABBUILD", 53, "File not found in module TABBUILD at address ", true, 53},
      {"TABBUILD", 61, "Disk full in module TABBUILD at address ", true, 61},
      {"TABSCAN ", 1, "Unprintable error in module TABSCAN  at address ", true, 1},
      {"TABSCAN ", 100, "Unprintable error in module TABSCAN  at address ", true, 100},
      {"TABSCAN ", 255, "Unprintable error in module TABSCAN  at address ", true, 255},
      {"TABSCAN ", 0x9000, "String space corrupt in module TABSCAN  at address ", true, 255},
      {"TABBUILD", 0x9007, "Out of stack space in module TABBUILD at address ", true, 255},
      {"TABSCAN ", 0x9800, "Requires DOS 2.10 or later", false, 255},
      {"TABBUILD", 0x9802, "Out of memory", false, 255},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Standard input on the console too: the key wait needs both.
    Fresh(true, false, c.module);
    host.terminal.TypeKeys("k");
    const auto here = Site::current();
    EXPECT_EQ(RunKeepingEnd([&] { Raise(c.code, here); }), c.status);
    EXPECT_EQ(host.streams.output, "\r\n" + c.line + (c.located ? AddressOf(here) : "") + "\r\n");
    EXPECT_EQ(host.process.sleptMs, 0);
    EXPECT_EQ(host.terminal.keys.size(), 1u);
    EXPECT_EQ(endCode, c.code);
    ExpectTerminalRestored();
  }
}

// The unit number comes from the source file's name alone, so a report's
// address is the same whichever directory the program was built in.
TEST(LocationTest, TheUnitDependsOnTheFileNameOnly) {
  const ErrorLocation here = LocationOf(Site::current("/home/ana/tab/worksheet/channel.cc", 120));
  const ErrorLocation there = LocationOf(Site::current("/build/tab-1.0/worksheet/channel.cc", 120));
  EXPECT_EQ(here.unit, there.unit);
  EXPECT_EQ(here.line, 120);
  EXPECT_NE(here.unit, LocationOf(Site::current("/home/ana/tab/worksheet/file_name.cc", 120)).unit);
}

TEST_F(ProgramFrameTest, TheLocationIsTheCallerOfTheFailingService) {
  Fresh(false, false);
  int line = 0;
  Run([&] {
    line = __LINE__ + 1;
    RaiseRuntimeError(RunTimeError::IllegalFunctionCall);
  });
  const auto here = Site::current();
  EXPECT_EQ(host.streams.output, "\r\nIllegal function call in module TABSCAN  at address " +
                                   Hex4(LocationOf(here).unit) + ":" + Hex4(line) + "\r\n");
}

TEST_F(ProgramFrameTest, RedirectedReportFollowsWhatWasPrinted) {
  Fresh(false, false);
  const auto here = Site::current();
  EXPECT_EQ(Run([&] {
              console().PrintString("abc", PrintMode::Continue);
              RaiseRuntimeError(RunTimeError::InputPastEndOfFile, here);
            }),
            62);
  EXPECT_EQ(host.streams.output,
            "abc\r\nInput past end of file in module TABSCAN  at address " + AddressOf(here) +
                "\r\n");

  // At column 1 the unconditional line end leaves an empty line.
  Fresh(false, false);
  Run([&] {
    console().PrintString("abc", PrintMode::EndLine);
    RaiseRuntimeError(RunTimeError::InputPastEndOfFile, here);
  });
  EXPECT_EQ(host.streams.output.substr(0, 7), "abc\r\n\r\n");
}

struct ScreenReportCase {
  const char* name;
  PrintMode mode;  // of the text printed before the failure
  std::string before;
  std::string after;
};

TEST_F(ProgramFrameTest, ReportOnTheScreenThenTheKeyWait) {
  const ScreenReportCase cases[] = {
      {"in the middle of a line", PrintMode::Continue, "Name? ab\n", "\n"},
      {"at column 1", PrintMode::EndLine, "Name? ab\n\n", ""},
  };
  for (const ScreenReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(true, true);
    console().ClearScreen();
    host.terminal.TypeKeys("xy");  // typed ahead, with a break: discarded
    host.terminal.keys.push_back(kInterrupted);
    host.terminal.Pause();
    host.terminal.TypeKeys("kz");  // k ends the wait, z stays unread
    const auto here = Site::current();
    int status = Run([&] {
      console().PrintString("Name? ab", c.mode);
      RaiseRuntimeError(RunTimeError::FileNotFound, here);
    });
    EXPECT_EQ(status, 53);
    EXPECT_EQ(ScreenText(7), c.before + "File not found in module TABSCAN  at address " +
                                 AddressOf(here) + "\n\nHit any key to return to system\n\n" +
                                 c.after);
    EXPECT_EQ(console().CursorRow(), c.mode == PrintMode::Continue ? 5 : 6);
    EXPECT_EQ(host.process.sleptMs, 200);
    ASSERT_EQ(host.terminal.keys.size(), 1u);
    EXPECT_EQ(host.terminal.keys.front(), 'z');
    EXPECT_EQ(host.streams.output, "");
    // The terminal shows it too.
    EXPECT_EQ(Count(host.terminal.output, "Hit any key to return to system"), 1);
    ExpectTerminalRestored();
  }
}

TEST_F(ProgramFrameTest, NoKeyWaitWhenEitherHandleIsRedirected) {
  for (bool stdinConsole : {false, true}) {
    SCOPED_TRACE(stdinConsole ? "standard output redirected" : "standard input redirected");
    Fresh(stdinConsole, !stdinConsole);
    console().ClearScreen();
    host.terminal.TypeKeys("k");
    host.streams.FeedInput("k");
    EXPECT_EQ(Run([] { RaiseRuntimeError(RunTimeError::FileNotFound); }), 53);
    std::string shown = stdinConsole ? host.streams.output : ScreenText();
    EXPECT_NE(shown.find("File not found in module TABSCAN  at address "), std::string::npos);
    EXPECT_EQ(shown.find("Hit any key"), std::string::npos);
    EXPECT_EQ(host.terminal.output.find("Hit any key"), std::string::npos);
    EXPECT_EQ(host.process.sleptMs, 0);
    EXPECT_EQ(host.terminal.keys.size(), 1u);
    EXPECT_EQ(host.streams.input.size(), 1u);
    ExpectTerminalRestored();
  }
}

TEST_F(ProgramFrameTest, OnTheConsoleOnlySystemLevelCodesSkipTheKeyWait) {
  const struct {
    uint16_t code;
    const char* line;
    bool keyWait;
  } cases[] = {
      {0x9000, "String space corrupt in module TABSCAN  at address ", true},
      {0x9007, "Out of stack space in module TABSCAN  at address ", true},
      {0x9800, "Requires DOS 2.10 or later", false},
      {0x9802, "Out of memory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Fresh(true, true);
    console().ClearScreen();
    host.terminal.TypeKeys("k");
    const auto here = Site::current();
    EXPECT_EQ(Run([&] { Raise(c.code, here); }), 255);
    std::string report = std::string("\n") + c.line + (c.keyWait ? AddressOf(here) : "");
    EXPECT_EQ(ScreenText(4),
              report + (c.keyWait ? "\n\nHit any key to return to system" : "\n\n"));
    EXPECT_EQ(host.terminal.keys.size(), c.keyWait ? 0u : 1u);
    EXPECT_EQ(host.process.sleptMs, c.keyWait ? 200 : 0);
    ExpectTerminalRestored();
  }
}

TEST_F(ProgramFrameTest, ANormalEndPrintsNothing) {
  for (bool stdoutConsole : {true, false}) {
    SCOPED_TRACE(stdoutConsole);
    Fresh(true, stdoutConsole);
    console().ClearScreen();
    host.terminal.TypeKeys("k");
    EXPECT_EQ(RunKeepingEnd([&] {
                console().PrintString("done", PrintMode::EndLine);
                EndProgram();
              }),
              0);
    EXPECT_EQ(endCode, 0);
    EXPECT_EQ(stdoutConsole ? ScreenText(3) : host.streams.output,
              stdoutConsole ? "done\n\n" : "done\r\n");
    EXPECT_EQ(host.process.sleptMs, 0);
    EXPECT_EQ(host.terminal.keys.size(), 1u);
    ExpectTerminalRestored();
  }
}

TEST_F(ProgramFrameTest, UserBreakOnTheScreen) {
  Fresh(true, true);
  console().ClearScreen();
  host.terminal.TypeKeys("zz");  // typed ahead: discarded by the break
  host.terminal.Pause();
  host.terminal.Pause();  // the key wait discards type-ahead once more
  host.terminal.TypeKeys("km");
  EXPECT_EQ(RunKeepingEnd([&] {
              console().PrintString("File name? ab", PrintMode::Continue);
              BreakProgram();
            }),
            130);
  EXPECT_EQ(endCode, kUserBreak);
  EXPECT_EQ(ScreenText(4), "File name? ab*Break*\nHit any key to return to system\n\n");
  ASSERT_EQ(host.terminal.keys.size(), 1u);
  EXPECT_EQ(host.terminal.keys.front(), 'm');
  ExpectTerminalRestored();
}

TEST_F(ProgramFrameTest, UserBreakWithRedirectedOutput) {
  Fresh(true, false);
  host.terminal.TypeKeys("k");
  EXPECT_EQ(Run([&] {
              console().PrintString("File name? ab", PrintMode::Continue);
              BreakProgram();
            }),
            130);
  EXPECT_EQ(host.streams.output, "File name? ab*Break*");
  // Whoever typed at the terminal sees the break there too.
  EXPECT_EQ(screen().RowText(1), "*Break*");
  EXPECT_EQ(host.process.sleptMs, 0);
  // Typed ahead of the break: dropped, not left for whatever reads the
  // terminal after the program.
  EXPECT_TRUE(host.terminal.keys.empty());
  ExpectTerminalRestored();
}

// A program that reads no keys leaves the terminal's mode alone, and takes
// the keyboard only for the key wait after a report on the terminal.
TEST_F(ProgramFrameTest, AProgramThatReadsNoKeysTakesTheKeyboardOnlyForTheKeyWait) {
  RenewHost();
  Start("TABBUILD", ReadsKeys::No);
  EXPECT_EQ(Run([] { EndProgram(); }), 0);
  EXPECT_EQ(host.terminal.output, "");
  EXPECT_EQ(host.terminal.rawModeEntries, 0);

  RenewHost();
  Start("TABBUILD", ReadsKeys::No);
  EXPECT_EQ(host.terminal.rawModeEntries, 0);
  EXPECT_EQ(Run([] { RaiseRuntimeError(RunTimeError::DiskFull); }), 61);
  EXPECT_NE(ScreenText().find("Disk full in module TABBUILD at address "), std::string::npos);
  EXPECT_NE(ScreenText().find("Hit any key to return to system"), std::string::npos);
  EXPECT_EQ(host.process.sleptMs, 200);
  EXPECT_EQ(host.terminal.rawModeEntries, 1);
  EXPECT_FALSE(host.terminal.rawMode);
}

// The file channels of a program with two files open, whose first close
// fails once.
class ChannelsFailingOnce final : public OpenFiles {
 public:
  void CloseAll(const Where&) override {
    while (!open.empty()) {
      int channel = open.front();
      open.erase(open.begin());
      closed.push_back(channel);
      if (!failed) {
        failed = true;
        closeSite = Site::current();
        RaiseRuntimeError(RunTimeError::DeviceIoError, closeSite);
      }
    }
  }

  std::vector<int> open = {1, 2};
  std::vector<int> closed;
  bool failed = false;
  Site closeSite;
};

TEST_F(ProgramFrameTest, AFailureWhileClosingIsReportedAndTheSequenceRestarts) {
  {
    Fresh(false, false, "TABBUILD");
    ChannelsFailingOnce files;
    frame().CloseFilesWith(files);
    const auto here = Site::current();
    EXPECT_EQ(Run([&] { RaiseRuntimeError(RunTimeError::DiskFull, here); }), 57);
    EXPECT_EQ(host.streams.output, "\r\nDisk full in module TABBUILD at address " +
                                     AddressOf(here) +
                                     "\r\n\r\nDevice I/O error in module TABBUILD at address " +
                                     AddressOf(files.closeSite) + "\r\n");
    EXPECT_EQ(files.closed, (std::vector<int>{1, 2}));
    ExpectTerminalRestored();
  }
  {
    // After a normal end, on the console: one key wait for the close failure.
    Fresh(true, true);
    ChannelsFailingOnce files;
    frame().CloseFilesWith(files);
    console().ClearScreen();
    host.terminal.TypeKeys("k");
    EXPECT_EQ(Run([] { EndProgram(); }), 57);
    EXPECT_EQ(ScreenText(4), "\nDevice I/O error in module TABSCAN  at address " +
                                 AddressOf(files.closeSite) +
                                 "\n\nHit any key to return to system");
    EXPECT_EQ(Count(host.terminal.output, "Hit any key"), 1);
    EXPECT_EQ(files.closed, (std::vector<int>{1, 2}));
    EXPECT_TRUE(host.terminal.keys.empty());
    ExpectTerminalRestored();
  }
}

// Standard output redirected and failing: the run ends with the failure's
// own end, whether the write failed in the middle of the flow or at the
// last flush of a normal end. A reader that has gone ends it quietly; any
// other failure is reported on standard error.
TEST_F(ProgramFrameTest, AFailedWriteToStandardOutputEndsTheRun) {
  const struct {
    int hostError;
    int status;
    const char* report;  // on standard error, up to the address
  } cases[] = {
      {ENOSPC, 61, "\r\nDisk full in module TABSCAN  at address "},
      {EDQUOT, 61, "\r\nDisk full in module TABSCAN  at address "},
      {EFBIG, 61, "\r\nDisk full in module TABSCAN  at address "},
      {EIO, 57, "\r\nDevice I/O error in module TABSCAN  at address "},
      {EBADF, 57, "\r\nDevice I/O error in module TABSCAN  at address "},
      {EPIPE, 141, ""},
  };
  for (const auto& c : cases) {
    for (bool atTheEnd : {false, true}) {
      SCOPED_TRACE(std::to_string(c.hostError) + (atTheEnd ? " at the last flush" : " mid-flow"));
      Fresh(true, false);
      host.streams.outputError = c.hostError;
      bool flowGoesOn = false;
      EXPECT_EQ(RunKeepingEnd([&] {
                  console().PrintString("record", PrintMode::EndLine);
                  if (!atTheEnd) {
                    console().Flush();
                    flowGoesOn = true;
                  }
                  EndProgram();
                }),
                c.status);
      EXPECT_FALSE(flowGoesOn);
      EXPECT_EQ(host.streams.output, "");
      const std::string& error = host.streams.errorOutput;
      EXPECT_EQ(error.substr(0, std::string(c.report).size()), c.report);
      EXPECT_EQ(error.empty() ? 0 : Count(error, "\r\n"), c.status == 141 ? 0 : 2) << error;
      EXPECT_EQ(host.process.sleptMs, 0);
      ExpectTerminalRestored();
    }
  }
}

// Once standard output has failed, nothing more is written to it, even when
// it would take bytes again.
TEST_F(ProgramFrameTest, AfterAFailedWriteStandardOutputGetsNothing) {
  Fresh(false, false);
  host.streams.outputError = ENOSPC;
  console().PrintString("lost", PrintMode::EndLine);
  EXPECT_THROW(console().Flush(), OutputFailed);
  host.streams.outputError = 0;
  console().PrintString("dropped", PrintMode::EndLine);
  console().Flush();
  EXPECT_EQ(frame().TerminateProgram(ProgramEnd{}), 61);
  EXPECT_EQ(host.streams.output, "");
  EXPECT_EQ(host.streams.errorOutput.substr(0, 12), "\r\nDisk full ");
}

// A failure found while another end is under way leaves that end as it is;
// its report goes to standard error.
TEST_F(ProgramFrameTest, AnEndUnderWayKeepsItsStatusWhenStandardOutputFails) {
  for (int hostError : {ENOSPC, EPIPE}) {
    SCOPED_TRACE(hostError);
    Fresh(false, false);
    host.streams.outputError = hostError;
    const auto here = Site::current();
    EXPECT_EQ(Run([&] {
                console().PrintString("Name? x", PrintMode::EndLine);
                RaiseRuntimeError(RunTimeError::FileNotFound, here);
              }),
              53);
    EXPECT_EQ(host.streams.output, "");
    EXPECT_EQ(host.streams.errorOutput,
              "\r\nFile not found in module TABSCAN  at address " + AddressOf(here) + "\r\n");
    // A user break: "*Break*" goes to standard error too.
    Fresh(true, false);
    host.streams.outputError = hostError;
    EXPECT_EQ(Run([&] {
                console().PrintString("Name? ab", PrintMode::Continue);
                BreakProgram();
              }),
              130);
    EXPECT_EQ(host.streams.output, "");
    EXPECT_EQ(host.streams.errorOutput, "*Break*");
    ExpectTerminalRestored();
  }
}

TEST_F(ProgramFrameTest, ExitStatusForEachKindOfEnd) {
  const struct {
    uint16_t code;
    int status;
  } cases[] = {{0, 0},        {1, 1},        {53, 53},      {255, 255},   {kUserBreak, 130},
               {kOutputClosed, 141}, {0x9000, 255}, {0x9007, 255}, {0x9800, 255}, {0x9802, 255}};
  for (const auto& c : cases) EXPECT_EQ(ExitStatusFor(c.code), c.status) << std::hex << c.code;
}

#if defined(__SANITIZE_ADDRESS__)
#define TAB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAB_ASAN 1
#endif
#endif

// The files of a program, counted as they are closed.
class CountedFiles final : public OpenFiles {
 public:
  void CloseAll(const Site&) override { ++closes; }
  int closes = 0;
};

// Whatever else escapes the flow is no silent crash: it is reported, the
// files are closed and the terminal is restored like after any error.
TEST_F(ProgramFrameTest, AnyOtherFailureEndsTheRunWithAReport) {
  const struct {
    const char* name;
    std::function<void()> flow;
    int status;
    const char* report;
  } cases[] = {
      {"a string too long", [] { std::string().reserve(std::string().max_size() + 1); }, 14,
       "\r\nOut of string space in module TABSCAN  at address "},
      {"an index out of range", [] { (void)std::string("ab").at(5); }, 255,
       "\r\nUnprintable error in module TABSCAN  at address "},
      {"no standard exception", [] { throw 7; }, 255,
       "\r\nUnprintable error in module TABSCAN  at address "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh(true, false);
    CountedFiles files;
    frame().CloseFilesWith(files);
    EXPECT_EQ(frame().Run(c.flow), c.status);
    EXPECT_EQ(host.streams.output.substr(0, std::string(c.report).size()), c.report);
    EXPECT_EQ(files.closes, 1);
    ExpectTerminalRestored();
  }
}

#ifndef TAB_ASAN
TEST_F(ProgramFrameTest, MemoryRefusedByTheHostIsOutOfStringSpace) {
  Fresh(false, false);
  // The frame's own Run: memory that the host refuses is no ProgramEnd.
  EXPECT_EQ(frame().Run([] {
              void* p = ::operator new(size_t{1} << 62);
              ::operator delete(p);
            }),
            14);
  EXPECT_EQ(host.streams.output.substr(0, 34), "\r\nOut of string space in module TA");
}
#endif

}  // namespace
