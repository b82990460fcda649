// Host errors through the file channel: every error of the host's table,
// wherever the host can report it (looking a name up, opening for reading
// and writing or for reading only, creating, reading, writing), becomes its
// run-time error; and the bytes that reached the file before a failed write
// stay there.
#include <cerrno>
#include <functional>
#include <string>

#include "runtime/errors.h"
#include "tests/program_test.h"
#include "worksheet/channel.h"

namespace {

using namespace std::string_literals;

constexpr char kData[] = "/work/SUB/DATA.BIN";

class HostErrorTest : public ProgramTest {
 protected:
  void SetUp() override {
    host.stdoutIsConsole = false;
    host.AddFile(kData, "0123456789");
    Start();
  }
};

// Where the host reports the error.
enum class Place { Lookup, Open, OpenForReading, Create, Read, Write };

struct HostErrorCase {
  const char* name;
  Place place;
  int hostError;
  int error;
};
void PrintTo(const HostErrorCase& c, std::ostream* out) { *out << c.name; }

class HostErrorTableTest : public HostErrorTest,
                           public ::testing::WithParamInterface<HostErrorCase> {};

TEST_P(HostErrorTableTest, BecomesItsRunTimeError) {
  const HostErrorCase& c = GetParam();
  switch (c.place) {
    case Place::Lookup:
      host.FailPath("/work/SUB", c.hostError);
      break;
    case Place::Open:
    case Place::OpenForReading:
      host.DenyAllAccess(kData, c.hostError);
      break;
    case Place::Create:
      host.nextCreateError = c.hostError;
      break;
    case Place::Read:
      host.nextReadError = c.hostError;
      break;
    case Place::Write:
      host.nextWriteError = c.hostError;
      break;
  }
  const Place place = c.place;
  EXPECT_EQ(c.error, Run([place] {
              if (place == Place::Create) {
                OpenBinary("sub\\new.wks", 1);
              } else if (place == Place::OpenForReading) {
                OpenBinaryForReading("sub\\data.bin", 1);
              } else {
                OpenBinary("sub\\data.bin", 1);
              }
              uint8_t byte;
              if (place == Place::Read) ReadBytes(1, byte);
              if (place == Place::Write) WriteBytes(1, "x"s);
            }));
  EXPECT_NE(
      std::string::npos,
      host.stdoutOutput.find("\r\n" + std::string(MessageText(static_cast<uint16_t>(c.error))) +
                             " in module TABSCAN  at address "))
      << host.stdoutOutput;
  EXPECT_EQ(0, host.OpenHandles());
  EXPECT_EQ("0123456789", host.FileData(kData));
}

// The cases that the channel's own table leaves out.
const HostErrorCase kHostErrorCases[] = {
    {"LookupPermissionDenied", Place::Lookup, EACCES, 75},
    {"LookupNameTooLong", Place::Lookup, ENAMETOOLONG, 64},
    {"LookupLoop", Place::Lookup, ELOOP, 75},
    {"LookupDeviceError", Place::Lookup, EIO, 57},
    {"OpenNameTooLong", Place::Open, ENAMETOOLONG, 64},
    {"OpenLockConflict", Place::Open, EAGAIN, 70},
    {"OpenSystemFileTable", Place::Open, ENFILE, 75},
    {"OpenDeviceError", Place::Open, EIO, 57},
    {"OpenNoDevice", Place::Open, ENODEV, 68},
    {"OpenOtherError", Place::Open, ELOOP, 75},
    {"OpenForReadingDenied", Place::OpenForReading, EACCES, 75},
    {"OpenForReadingLocked", Place::OpenForReading, ETXTBSY, 70},
    {"OpenForReadingTooManyFiles", Place::OpenForReading, EMFILE, 75},
    {"OpenForReadingDeviceError", Place::OpenForReading, EIO, 57},
    {"OpenForReadingNoSuchDevice", Place::OpenForReading, ENXIO, 68},
    {"CreateOverQuota", Place::Create, EDQUOT, 67},
    {"CreateFileTooLarge", Place::Create, EFBIG, 67},
    {"CreateReadOnlyFileSystem", Place::Create, EROFS, 70},
    {"CreateDeviceError", Place::Create, EIO, 57},
    {"ReadOtherError", Place::Read, EINVAL, 75},
    {"WriteNoSpace", Place::Write, ENOSPC, 61},
    {"WriteFileTooLarge", Place::Write, EFBIG, 61},
    {"WriteReadOnlyFileSystem", Place::Write, EROFS, 70},
};

INSTANTIATE_TEST_SUITE_P(Channel, HostErrorTableTest, ::testing::ValuesIn(kHostErrorCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A write that stops part of the way, at a damaged place or on a full disk:
// the bytes before it are in the file, and the rest of the file is as it was.
TEST_F(HostErrorTest, BytesWrittenBeforeAFailedWriteStay) {
  const struct {
    const char* name;
    int hostError;
    int error;
  } cases[] = {
      {"device error", EIO, 57},
      {"disk full", ENOSPC, 61},
      {"quota", EDQUOT, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.AddFile(kData, "0123456789");
    host.writeFaultOffset = 6;
    host.writeFaultError = c.hostError;
    EXPECT_EQ(c.error, Run([] {
                OpenBinary("SUB/DATA.BIN", 1);
                SeekTo(1, 3);
                WriteBytes(1, "abcdefgh"s);
              }));
    EXPECT_EQ("01abcd6789", host.FileData(kData));
    EXPECT_EQ(0, host.OpenHandles());
  }
}

}  // namespace
