// A test fixture that runs the programs' code on an in-memory host: the
// run-time frame with its console, the file names and the file channels,
// put together as the programs' main functions do.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/frame/program_frame.h"
#include "runtime/host/memory_host.h"
#include "tests/worksheet_fixture.h"
#include "worksheet/channel.h"
#include "worksheet/file_name.h"

class ProgramTest : public ::testing::Test {
 protected:
  // Starts a program on the in-memory host, as the real start-up does. The
  // host is set up before; a second Start begins a fresh program on it.
  void Start(std::string_view moduleName = "TABSCAN ", ReadsKeys readsKeys = ReadsKeys::Yes);

  // A fresh in-memory host in place of the one used so far; the program
  // started on the old one is gone, and Start begins a new one.
  void RenewHost();

  // Runs body as a program's main flow, as the frame does (RunFlow).
  // Returns the exit status when the program ended inside it (standard
  // output that failed ends it too), or -1 when body returned (what is
  // waiting on the console is written then).
  int Run(const std::function<void()>& body);

  // The parts of the started program.
  ProgramFrame& frame() { return *frame_; }
  Console& console() { return frame_->console(); }
  Screen& screen() { return frame_->console().screen(); }
  FileNames& names() { return files_->names; }
  ChannelList& channels() { return files_->channels; }

  // The screen rows 1..last as text, trailing blanks removed, joined by '\n'.
  std::string ScreenText(int last = -1);

  MemoryHost host;

 private:
  std::unique_ptr<ProgramFrame> frame_;
  std::unique_ptr<ProgramFiles> files_;
};
