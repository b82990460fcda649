// A test fixture that runs the programs' code on an in-memory host.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/memory_platform.h"

class ProgramTest : public ::testing::Test {
 protected:
  // Starts a program on the in-memory host, as the real start-up does.
  void Start(std::string_view moduleName = "TABSCAN ");

  // Runs body as a program's main flow. Returns the exit status when the
  // program ended inside it, or -1 when body returned.
  int Run(const std::function<void()>& body);

  // The screen rows 1..last as text, trailing blanks removed, joined by '\n'.
  std::string ScreenText(int last = -1);

  void TearDown() override;

  MemoryPlatform host;
};

// Output of the standard-output route split at its CR LF line ends; a last
// line without its line end is kept as it is.
std::vector<std::string> OutputLines(const std::string& output);
