// TABBUILD when the host fails its writes: whichever write meets the fault,
// the run ends with that write's run-time error and never as a success, and
// every byte written before the fault is in the file.
#include <cerrno>
#include <regex>
#include <string>

#include "tabbuild/cell_writers.h"
#include "tabbuild/sample_sheet.h"
#include "tests/program_test.h"
#include "tests/worksheet_fixture.h"

namespace {

constexpr char kSheetPath[] = "/work/TABSHEET.WKS";

class WriteFaultTest : public ProgramTest {
 protected:
  void SetUp() override { host.stdoutIsConsole = false; }

  int RunTabbuild() {
    host.stdoutOutput.clear();
    ColumnWidthWritten.reset();
    Start("TABBUILD");
    return Run([] { TabbuildMain(); });
  }

  // The whole output is one report of the message.
  bool OnlyReport(const std::string& message) {
    static const std::regex kReport(
        "\r\n(.*) in module TABBUILD at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
    std::smatch match;
    return std::regex_match(host.stdoutOutput, match, kReport) && match[1] == message;
  }
};

TEST_F(WriteFaultTest, AFaultAtAnyByteEndsWithItsErrorAndKeepsTheBytesBeforeIt) {
  const std::string sheet = SampleSheet();
  const struct {
    const char* name;
    int hostError;
    int error;
    const char* message;
  } kinds[] = {
      {"device error", EIO, 57, "Device I/O error"},
      {"disk full", ENOSPC, 61, "Disk full"},
      {"file too large", EFBIG, 61, "Disk full"},
  };
  for (const auto& kind : kinds) {
    for (size_t offset = 0; offset < sheet.size() && !HasFailure(); ++offset) {
      SCOPED_TRACE(std::string(kind.name) + " at byte " + std::to_string(offset));
      host.AddFile(kSheetPath, "");
      host.writeFaultOffset = static_cast<int64_t>(offset);
      host.writeFaultError = kind.hostError;
      EXPECT_EQ(kind.error, RunTabbuild());
      EXPECT_EQ(sheet.substr(0, offset), host.FileData(kSheetPath));
      EXPECT_TRUE(OnlyReport(kind.message)) << host.stdoutOutput;
      EXPECT_EQ(0, host.OpenHandles());
    }
  }
}

TEST_F(WriteFaultTest, AFailedCloseAfterTheLastWriteIsNoSuccess) {
  host.nextCloseError = EIO;
  EXPECT_EQ(57, RunTabbuild());
  EXPECT_EQ(SampleSheet(), host.FileData(kSheetPath));
  EXPECT_TRUE(OnlyReport("Device I/O error")) << host.stdoutOutput;
  EXPECT_EQ(0, host.OpenHandles());
}

}  // namespace
