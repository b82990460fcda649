/*
 * Tests the numbered binary channels a worksheet program opens on files, driving ChannelList
 * inside a program run on a simulated host file store. Each test seeds files in host.files, then
 * calls Run with a lambda, and checks both what the program saw and what the store holds
 * afterward. Run returns -1 when the body ends normally; otherwise it returns the run-time error
 * number that ended the run, whose report text lands in host.streams.output. The fixed tests cover
 * positions, the read-ahead view, replacing, shared files, name lookup and file numbers.
 * ChannelErrorTest then checks row by row which bad argument or host failure becomes which error,
 * that no host handle stays open, and what DATA.BIN holds afterward.
 */
#include "worksheet/channel.h"

#include <cerrno>
#include <climits>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runtime/frame/program_frame.h"
#include "runtime/host/host.h"
#include "tests/program_test.h"

namespace {

using namespace std::string_literals;

// Every test below builds on this fixture, either directly or through ChannelErrorTest.
class ChannelTest : public ProgramTest {
 protected:
  void SetUp() override {
    // Reports go to standard output, so failures end without a key wait.
    host.streams.outputIsTerminal = false;
    // Start runs after the stream setting, so the setting is already in place for every run that
    // follows.
    Start();
  }
};

TEST_F(ChannelTest, ReadsAdvanceThePositionAndZeroFillPastTheEnd) {
  // Three bytes: a little-endian 0x1234 followed by 0xff, so a second integer read finds only one
  // byte.
  host.files.AddFile("/work/DATA.BIN", "\x34\x12\xff");
  EXPECT_EQ(-1, Run([this] {
    channels().OpenBinary("DATA.BIN", 1);
    int16_t value = 0;
    // ReadBytes returns the count of bytes taken from the file. Positions count from 1, so two
    // bytes read from the start leave the position at 3.
    EXPECT_EQ(2u, channels().ReadBytes(1, value));
    EXPECT_EQ(0x1234, value);
    EXPECT_EQ(3, channels().FilePosition(1));
    // One byte is there; the second of the integer is a zero.
    EXPECT_EQ(1u, channels().ReadBytes(1, value));
    EXPECT_EQ(0xff, value);
    // The position moves by the one byte actually read, not by the integer's size of two.
    EXPECT_EQ(4, channels().FilePosition(1));
    // At the end: zeros, and the position stays.
    double real = 1.5;
    EXPECT_EQ(0u, channels().ReadBytes(1, real));
    EXPECT_EQ(0.0, real);
    EXPECT_EQ(4, channels().FilePosition(1));
    // A count of 0 on an empty string does nothing.
    std::string empty;
    EXPECT_EQ(0u, channels().ReadBytes(1, empty));
    channels().WriteBytes(1, std::string_view());
    EXPECT_EQ(4, channels().FilePosition(1));
  }));
}

// What the read-ahead window holds from the position on is what reads
// would give; nothing before the first read, after a seek out of the
// window, or after a write, which all go to the file.
TEST_F(ChannelTest, BytesAheadAreWhatReadsWouldGive) {
  host.files.AddFile("/work/DATA.BIN", "abcdef");
  EXPECT_EQ(-1, Run([this] {
    auto ahead = [this] {
      std::span<const unsigned char> bytes = channels().BytesAhead(1);
      return std::string(bytes.begin(), bytes.end());
    };
    // An unopened number gives an empty span rather than an error, here before the open and for
    // channel 2 at the end.
    EXPECT_EQ("", ahead());
    channels().OpenBinary("DATA.BIN", 1);
    EXPECT_EQ("", ahead());
    uint8_t first = 0;
    channels().ReadBytes(1, first);
    EXPECT_EQ("bcdef", ahead());
    // SkipAhead moves the position from 2 to 4 without a read, and the view starts two bytes
    // later.
    channels().SkipAhead(1, 2);
    EXPECT_EQ(4, channels().FilePosition(1));
    EXPECT_EQ("def", ahead());
    // Position 7 is just past the last of the six bytes, so nothing is ahead.
    channels().SeekTo(1, 7);
    EXPECT_EQ("", ahead());
    // Seeking back to 2 gives the same five bytes as right after the first read.
    channels().SeekTo(1, 2);
    EXPECT_EQ("bcdef", ahead());
    // Even a one-byte write empties the view, so a byte that the write replaced cannot be seen
    // ahead.
    channels().WriteBytes(1, std::string_view("B"));
    EXPECT_EQ("", ahead());
    EXPECT_EQ("", [this] {
      std::span<const unsigned char> bytes = channels().BytesAhead(2);
      return std::string(bytes.begin(), bytes.end());
    }());
  }));
}

TEST_F(ChannelTest, SeekPastTheEndReadsZerosAndWritesLengthenTheFile) {
  host.files.AddFile("/work/DATA.BIN", "abc");
  EXPECT_EQ(-1, Run([this] {
    channels().OpenBinary("DATA.BIN", 1);
    // Position 10 is seven past the end of the three-byte file, and the read there finds nothing.
    channels().SeekTo(1, 10);
    uint8_t byte = 7;
    EXPECT_EQ(0u, channels().ReadBytes(1, byte));
    EXPECT_EQ(0, byte);
    channels().WriteBytes(1, "xy"s);
    EXPECT_EQ(12, channels().FilePosition(1));
  }));
  // The gap at positions 4 to 9 is filled with six zero bytes, and x and y land at positions 10
  // and 11.
  EXPECT_EQ("abc\0\0\0\0\0\0xy"s, host.files.FileData("/work/DATA.BIN"));
}

TEST_F(ChannelTest, ShorterWriteLeavesTheOldBytes) {
  host.files.AddFile("/work/OLD.WKS", "0123456789");
  EXPECT_EQ(-1, Run([this] {
    channels().OpenBinary("OLD.WKS", 1);
    // OpenBinary does not truncate: the three bytes overwrite positions 1 to 3, and the other
    // seven stay.
    channels().WriteBytes(1, "abc"s);
    channels().CloseAll();
  }));
  EXPECT_EQ("abc3456789", host.files.FileData("/work/OLD.WKS"));
}

// A file opened for replacing is a new file beside the name: the name keeps
// its earlier file until the commit, and for good when the channel is
// closed without one.
TEST_F(ChannelTest, ReplacingPutsTheNewFileInPlaceOnlyAtTheCommit) {
  host.files.AddFile("/work/DATA.BIN", "0123456789");
  // Counts the entries in /work, so a count of two shows the new file made beside DATA.BIN.
  auto names = [this] {
    std::vector<DirectoryEntry> entries;
    host.files.ReadDirectory("/work", &entries);
    return entries.size();
  };
  EXPECT_EQ(-1, Run([&] {
    channels().OpenBinaryForReplacing("data.bin", 1);
    channels().WriteBytes(1, "abc"s);
    channels().SeekTo(1, 2);
    std::string text(2, ' ');
    // The new file reads back through the same channel: position 2 gives the last two of the three
    // bytes written.
    channels().ReadBytes(1, text);
    EXPECT_EQ("bc", text);
    EXPECT_EQ("0123456789", host.files.FileData("/work/DATA.BIN"));
    EXPECT_EQ(2u, names());
    // The commit also releases the number, so 1 is free again.
    channels().CommitFile(1);
    EXPECT_EQ(1, channels().NextFreeFileNumber());
  }));
  // Only the three written bytes remain; none of the old ten survive, unlike a plain OpenBinary
  // write.
  EXPECT_EQ("abc", host.files.FileData("/work/DATA.BIN"));
  EXPECT_EQ(1u, names());
  EXPECT_EQ(-1, Run([&] {
    channels().OpenBinaryForReplacing("DATA.BIN", 1);
    channels().WriteBytes(1, "xyz"s);
    channels().CloseAll();
  }));
  EXPECT_EQ("abc", host.files.FileData("/work/DATA.BIN"));
  // The count is back at one, so the uncommitted file was removed rather than left beside the
  // name.
  EXPECT_EQ(1u, names());
  EXPECT_EQ(0, host.files.OpenHandles());
}

TEST_F(ChannelTest, TwoChannelsOnOneFileKeepTheirOwnPositionsAndSeeEachOthersWrites) {
  host.files.AddFile("/work/DATA.BIN", "abcdef");
  EXPECT_EQ(-1, Run([this] {
    channels().OpenBinary("DATA.BIN", 1);
    // The lower-case name finds the same file, opened a second time under number 2.
    channels().OpenBinary("data.bin", 2);
    std::string text(2, ' ');
    channels().ReadBytes(1, text);
    EXPECT_EQ("ab", text);
    channels().ReadBytes(2, text);
    EXPECT_EQ("ab", text);
    // A write through channel 2 reaches channel 1's next read.
    channels().WriteBytes(2, "XY"s);
    channels().ReadBytes(1, text);
    EXPECT_EQ("XY", text);
    // Both channels began at 3 and moved two bytes, channel 1 by its read and channel 2 by its
    // write.
    EXPECT_EQ(5, channels().FilePosition(1));
    EXPECT_EQ(5, channels().FilePosition(2));
  }));
}

TEST_F(ChannelTest, MissingNamesAreCreatedByOpenBinaryOnly) {
  EXPECT_EQ(-1, Run([this] { channels().OpenBinary("new.wks", 1); }));
  // The created file carries the completed, upper-cased name.
  EXPECT_TRUE(host.files.Exists("/work/NEW.WKS"));
  // Error 53 ends the run, and its report gives the message File not found.
  EXPECT_EQ(53, Run([this] { channels().OpenBinaryForReading("missing.wks", 2); }));
  // Neither the completed spelling nor the typed spelling is created.
  EXPECT_FALSE(host.files.Exists("/work/MISSING.WKS"));
  EXPECT_FALSE(host.files.Exists("/work/missing.wks"));
  EXPECT_NE(std::string::npos, host.streams.output.find("File not found in module TABSCAN "));
}

TEST_F(ChannelTest, ReadOnlyFileOpensForReadingAndRefusesWrites) {
  host.files.AddFile("/work/RO.WKS", "hello");
  host.files.MakeReadOnly("/work/RO.WKS");
  // The open itself succeeds: reading works and the run ends normally.
  EXPECT_EQ(-1, Run([this] {
    channels().OpenBinary("RO.WKS", 1);
    std::string text(5, ' ');
    channels().ReadBytes(1, text);
    EXPECT_EQ("hello", text);
    channels().CloseAll();
  }));
  // Writing through the same kind of open ends the run with error 75, and the file keeps its
  // bytes.
  EXPECT_EQ(75, Run([this] {
    channels().OpenBinary("RO.WKS", 1);
    channels().WriteBytes(1, "x"s);
  }));
  EXPECT_EQ("hello", host.files.FileData("/work/RO.WKS"));
}

// A file that may be written but not read opens write-only: writes work,
// and a read is refused.
TEST_F(ChannelTest, WriteOnlyFileOpensForWritingAndRefusesReads) {
  host.files.AddFile("/work/WO.WKS", "hello");
  host.files.MakeWriteOnly("/work/WO.WKS");
  EXPECT_EQ(-1, Run([this] {
    channels().OpenBinary("WO.WKS", 1);
    channels().WriteBytes(1, "J"s);
    channels().CloseAll();
  }));
  // The single byte replaces the first of the five, again without truncating.
  EXPECT_EQ("Jello", host.files.FileData("/work/WO.WKS"));
  EXPECT_EQ(75, Run([this] {
    channels().OpenBinary("WO.WKS", 1);
    uint8_t byte = 0;
    channels().ReadBytes(1, byte);
  }));
}

TEST_F(ChannelTest, NamesAreFoundCaseInsensitivelyAndAnExactMatchWins) {
  host.files.AddFile("/work/Sub/Budget.wk1", "lower");
  host.files.AddFile("/work/TWICE.WKS", "upper");
  host.files.AddFile("/work/twice.wks", "lower");
  host.files.AddFile("/work/b.wks", "second");
  host.files.AddFile("/work/B.wks", "first in byte order");
  // Opens, reads five bytes and closes, so number 1 is free again for the next name.
  auto first = [this](std::string_view name) {
    std::string text(5, ' ');
    channels().OpenBinaryForReading(name, 1);
    channels().ReadBytes(1, text);
    channels().CloseAll();
    return text;
  };
  EXPECT_EQ(-1, Run([&] {
    // Backslash and slash both separate parts. sub and BUDGET.WK1 match Sub and Budget.wk1 only
    // through the directory listing.
    EXPECT_EQ("lower", first("sub\\BUDGET.WK1"));
    // The drive letter C and a leading slash make the name absolute.
    EXPECT_EQ("lower", first("C:/work/sub/budget.wk1"));
    // With no slash after c: the name is relative to /work, and .. and . are resolved before any
    // lookup.
    EXPECT_EQ("lower", first("c:sub/../sub/./budget.wk1"));
    // The name as typed first, then the upper-cased one.
    EXPECT_EQ("lower", first("twice.wks"));
    EXPECT_EQ("upper", first("Twice.wks"));
    // Neither b.WKS nor B.WKS exists, so the listing is searched in byte order, where B.wks sorts
    // before b.wks. Only five bytes are read, which gives first.
    EXPECT_EQ("first", first("b.WKS"));
  }));
}

TEST_F(ChannelTest, AHostPathIsOpenedAsGiven) {
  host.files.AddFile("/work/sheet.wks", "lower");
  host.files.AddFile("/work/SHEET.WKS", "upper");
  host.files.AddFile("/work/Sub Dir/a,b \"c\".wk1", "odd");
  host.files.AddFile("/work/caf\xe9.wks", "latin");
  host.files.AddFile("/elsewhere/-", "dash");
  auto read = [this](std::string_view path) {
    std::string text(5, ' ');
    channels().OpenBinaryForReading(path, NameRules::HostPath, 1);
    // The buffer is cut to the count actually read, because odd and dash are shorter than five
    // bytes.
    text.resize(channels().ReadBytes(1, text));
    channels().CloseAll();
    return text;
  };
  EXPECT_EQ(-1, Run([&] {
    // No upper-casing, no case-insensitive search, no DOS name rules.
    EXPECT_EQ("lower", read("sheet.wks"));
    EXPECT_EQ("upper", read("SHEET.WKS"));
    EXPECT_EQ("odd", read("Sub Dir/a,b \"c\".wk1"));
    // A byte above 127 is passed to the host unchanged.
    EXPECT_EQ("latin", read("caf\xe9.wks"));
    EXPECT_EQ("dash", read("/elsewhere/-"));
    // A relative host path may climb out of /work with ..
    EXPECT_EQ("dash", read("../elsewhere/-"));
  }));
  // A host path is not searched case-insensitively: a name that differs
  // only in case is a missing file.
  EXPECT_EQ(53, Run([&] { read("Sheet.Wks"); }));
  // No host handle remains after these opens, including the failed one.
  EXPECT_EQ(0, host.files.OpenHandles());
}

// Position 2147483647 is the last one: it can be sought, told and read at;
// a read that would go past it is error 63 (see kErrorCases).
TEST_F(ChannelTest, TheLastPositionIsInRange) {
  host.files.AddFile("/work/DATA.BIN", "abc");
  EXPECT_EQ(-1, Run([this] {
    channels().OpenBinary("DATA.BIN", 1);
    channels().SeekTo(1, INT32_MAX);
    EXPECT_EQ(INT32_MAX, channels().FilePosition(1));
    uint8_t byte = 7;
    // A one-byte read at the last position stays in range, finds nothing, and leaves the position
    // where it was.
    EXPECT_EQ(0u, channels().ReadBytes(1, byte));
    EXPECT_EQ(0, byte);
    EXPECT_EQ(INT32_MAX, channels().FilePosition(1));
  }));
}

TEST_F(ChannelTest, FileNumbers) {
  EXPECT_EQ(-1, Run([this] {
    EXPECT_EQ(1, channels().NextFreeFileNumber());
    channels().OpenBinary("A", 1);
    // Number 3 is opened while 2 stays unused, so the lowest free number is 2.
    channels().OpenBinary("B", 3);
    EXPECT_EQ(2, channels().NextFreeFileNumber());
    channels().CloseAll();
    EXPECT_EQ(1, channels().NextFreeFileNumber());
    // The same name may be open under every number; the first open creates A, and the others find
    // it.
    for (int n = 1; n <= 255; ++n) channels().OpenBinary("A", n);
    // With all of 1 to 255 taken, the answer is 256, a number that OpenBinary itself refuses with
    // error 52.
    EXPECT_EQ(256, channels().NextFreeFileNumber());
    channels().CloseAll();
  }));
  EXPECT_EQ(0, host.files.OpenHandles());
}

// One row of the error table: the host state to arrange, the calls that should end the run, and
// the error number expected.
struct ErrorCase {
  const char* name;
  int error;
  // May be null, and then the host keeps only the seeded DATA.BIN.
  std::function<void(MemoryFiles&)> setUp;
  std::function<void(ChannelList&)> body;
  // DATA.BIN afterwards: a failure leaves it as it was, but for what a
  // write moved before the failure.
  const char* dataAfter = "0123456789";
};

// Lets googletest show a failing row by its name instead of by its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class ChannelErrorTest : public ChannelTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ChannelErrorTest, RaisesItsRunTimeError) {
  const ErrorCase& c = GetParam();
  // Every row starts from the same ten bytes, so dataAfter can show exactly what a failing write
  // changed.
  host.files.AddFile("/work/DATA.BIN", "0123456789");
  if (c.setUp) c.setUp(host.files);
  EXPECT_EQ(c.error, Run([&] { c.body(channels()); }));
  // The report starts on a new line, followed by the error's message text and the module name.
  EXPECT_NE(
      std::string::npos,
      host.streams.output.find("\r\n" + std::string(MessageText(static_cast<uint16_t>(c.error))) +
                               " in module TABSCAN  at address "))
      << host.streams.output;
  // Even a failed open or a failed close must leave no host handle behind.
  EXPECT_EQ(0, host.files.OpenHandles());
  EXPECT_EQ(c.dataAfter, host.files.FileData("/work/DATA.BIN"));
}

void OpenData(ChannelList& c) { c.OpenBinary("DATA.BIN", 1); }
void OpenDataForReading(ChannelList& c) { c.OpenBinaryForReading("DATA.BIN", 1); }
void CreateNew(ChannelList& c) { c.OpenBinary("NEW", 1); }
// Only the one-byte read matters here; the value of b is never checked.
void ReadData(ChannelList& c) { OpenData(c); uint8_t b; c.ReadBytes(1, b); }
void Write(ChannelList& c, std::string_view text) { c.WriteBytes(1, text); }
void WriteData(ChannelList& c) { OpenData(c); Write(c, "x"); }

// The host fails in one place with the error.
std::function<void(MemoryFiles&)> FailLookup(int error) {
  // Looking up a directory on the way to the name.
  return [error](MemoryFiles& h) {
    // SUB exists under its exact upper-case name, so the lookup reaches it directly and fails
    // there.
    h.AddFile("/work/SUB/DATA.BIN", "");
    h.FailPath("/work/SUB", error);
  };
}
std::function<void(MemoryFiles&)> FailListedLookup(int error) {
  // Looking up a directory that only the listing finds, its case differing.
  return [error](MemoryFiles& h) {
    // The failure is set on the mixed-case path that the listing returns, not on the upper-cased
    // spelling.
    h.AddFile("/work/Sub/DATA.BIN", "");
    h.FailPath("/work/Sub", error);
  };
}
std::function<void(MemoryFiles&)> FailOpen(int error) {
  return [error](MemoryFiles& h) { h.DenyAllAccess("/work/DATA.BIN", error); };
}
// The failure applies to the next file created, so it pairs with opens that must create a file.
std::function<void(MemoryFiles&)> FailCreate(int error) {
  return [error](MemoryFiles& h) { h.nextCreateError = error; };
}
std::function<void(MemoryFiles&)> FailRead(int error) {
  return [error](MemoryFiles& h) { h.nextReadError = error; };
}
std::function<void(MemoryFiles&)> FailWrite(int error) {
  return [error](MemoryFiles& h) { h.nextWriteError = error; };
}
// The backslash puts DATA.BIN inside the SUB directory that the lookup failures target.
void OpenInSub(ChannelList& c) { c.OpenBinary("sub\\data.bin", 1); }
void OpenHostPath(ChannelList& c, std::string_view path) {
  c.OpenBinaryForReading(path, NameRules::HostPath, 1);
}

void Replace(ChannelList& c, std::string_view name) { c.OpenBinaryForReplacing(name, 1); }
// Writes one byte and commits, so a row can fail at the open, the write, the sync, the close or
// the rename, and DATA.BIN keeps its ten bytes in each case.
void ReplaceData(ChannelList& c) {
  Replace(c, "DATA.BIN");
  Write(c, "x");
  c.CommitFile(1);
}

// Rows grouped by where the error arises: name checks, lookups, opens, creates, reads, writes,
// closes, host paths, replacing, and unopened numbers or out-of-range positions. In WriteDiskFull,
// abc written at position 10 with one byte of room gives 012345678ab: a replaces the 9, b
// lengthens the file by one byte, and c does not fit.
const ErrorCase kErrorCases[] = {
    {"EmptyName", 52, nullptr, [](ChannelList& c) { c.OpenBinary("", 1); }},
    {"FileNumberZero", 52, nullptr, [](ChannelList& c) { c.OpenBinary("A", 0); }},
    {"FileNumber256", 52, nullptr, [](ChannelList& c) { c.OpenBinary("A", 256); }},
    {"NumberAlreadyOpen", 55, nullptr, [](ChannelList& c) { OpenData(c); c.OpenBinary("B", 1); }},
    {"DeviceName", 68, nullptr, [](ChannelList& c) { c.OpenBinary("kybd:more", 1); }},
    {"DeviceNameChecksTheNumberFirst", 52, nullptr,
     [](ChannelList& c) { c.OpenBinary("LPT1:", 0); }},
    {"OtherDrive", 68, nullptr, [](ChannelList& c) { c.OpenBinary("D:FILE", 1); }},
    {"ParentAboveTheRoot", 64, nullptr, [](ChannelList& c) { c.OpenBinary("\\..\\A", 1); }},
    {"ControlCharacter", 64, nullptr, [](ChannelList& c) { c.OpenBinary("A\x01" "B", 1); }},
    {"WildcardInFileName", 64, nullptr, [](ChannelList& c) { c.OpenBinary("*.WKS", 1); }},
    {"PathTooLong", 64, nullptr,
     [](ChannelList& c) { c.OpenBinary(std::string(PATH_MAX, 'A'), 1); }},
    {"MissingDirectory", 76, nullptr, [](ChannelList& c) { c.OpenBinary("NODIR\\A.WKS", 1); }},
    {"FileAsDirectory", 76, nullptr, [](ChannelList& c) { c.OpenBinary("DATA.BIN\\A.WKS", 1); }},
    {"DotAfterAFileName", 76, nullptr, [](ChannelList& c) { c.OpenBinary("DATA.BIN\\.", 1); }},
    {"Directory", 75, [](MemoryFiles& h) { h.AddDirectory("/work/DIR.WKS"); },
     [](ChannelList& c) { c.OpenBinary("DIR.WKS", 1); }},
    {"DirectoryForReading", 75, [](MemoryFiles& h) { h.AddDirectory("/work/DIR.WKS"); },
     [](ChannelList& c) { c.OpenBinaryForReading("DIR.WKS", 1); }},
    {"Fifo", 75, [](MemoryFiles& h) { h.AddSpecialFile("/work/PIPE.WKS"); },
     [](ChannelList& c) { c.OpenBinaryForReading("PIPE.WKS", 1); }},
    {"LookupPermissionDenied", 75, FailLookup(EACCES), OpenInSub},
    {"LookupNameTooLong", 64, FailLookup(ENAMETOOLONG), OpenInSub},
    {"LookupLoop", 75, FailLookup(ELOOP), OpenInSub},
    {"LookupDeviceError", 57, FailLookup(EIO), OpenInSub},
    {"ListedLookupLoop", 75, FailListedLookup(ELOOP), OpenInSub},
    {"ListedLookupDeviceError", 57, FailListedLookup(EIO), OpenInSub},
    {"AccessDenied", 75, FailOpen(EACCES), OpenData},
    {"Locked", 70, FailOpen(ETXTBSY), OpenData},
    {"LockConflict", 70, FailOpen(EAGAIN), OpenData},
    {"ReadOnlyFileSystem", 70, FailOpen(EROFS), OpenData},
    {"TooManyOpenFiles", 75, FailOpen(EMFILE), OpenData},
    {"SystemFileTableFull", 75, FailOpen(ENFILE), OpenData},
    {"OpenNameTooLong", 64, FailOpen(ENAMETOOLONG), OpenData},
    {"OpenDeviceError", 57, FailOpen(EIO), OpenData},
    {"NoSuchDevice", 68, FailOpen(ENXIO), OpenData},
    {"NoDevice", 68, FailOpen(ENODEV), OpenData},
    {"OpenOtherError", 75, FailOpen(ELOOP), OpenData},
    {"ForReadingDenied", 75, FailOpen(EACCES), OpenDataForReading},
    {"ForReadingLocked", 70, FailOpen(ETXTBSY), OpenDataForReading},
    {"ForReadingTooManyFiles", 75, FailOpen(EMFILE), OpenDataForReading},
    {"ForReadingDeviceError", 57, FailOpen(EIO), OpenDataForReading},
    {"ForReadingNoSuchDevice", 68, FailOpen(ENXIO), OpenDataForReading},
    // The file was there when its name was looked up, and gone at the open.
    {"ForReadingGoneBeforeTheOpen", 53, FailOpen(ENOENT), OpenDataForReading},
    {"CreateOnFullDisk", 67, FailCreate(ENOSPC), CreateNew},
    {"CreateOverQuota", 67, FailCreate(EDQUOT), CreateNew},
    {"CreateFileTooLarge", 67, FailCreate(EFBIG), CreateNew},
    {"CreateDenied", 75, FailCreate(EACCES), CreateNew},
    {"CreateReadOnlyFileSystem", 70, FailCreate(EROFS), CreateNew},
    {"CreateDeviceError", 57, FailCreate(EIO), CreateNew},
    {"ReadDeviceError", 57, FailRead(EIO), ReadData},
    {"ReadOtherError", 75, FailRead(EINVAL), ReadData},
    {"WriteDeviceError", 57, FailWrite(EIO), WriteData},
    {"WriteDiskFull", 61, [](MemoryFiles& h) { h.diskSpace = 1; },
     [](ChannelList& c) { OpenData(c); c.SeekTo(1, 10); Write(c, "abc"); }, "012345678ab"},
    {"WriteNoSpace", 61, FailWrite(ENOSPC), WriteData},
    {"WriteQuotaExceeded", 61, FailWrite(EDQUOT), WriteData},
    {"WriteFileTooLarge", 61, FailWrite(EFBIG), WriteData},
    {"WriteReadOnlyFileSystem", 70, FailWrite(EROFS), WriteData},
    {"CloseDeviceError", 57, [](MemoryFiles& h) { h.nextCloseError = EIO; },
     [](ChannelList& c) { OpenData(c); c.CloseAll(); }},
    {"HostPathEmpty", 52, nullptr, [](ChannelList& c) { OpenHostPath(c, ""); }},
    {"HostPathMissing", 53, nullptr, [](ChannelList& c) { OpenHostPath(c, "data.bin"); }},
    {"HostPathMissingAtTheRoot", 53, nullptr,
     [](ChannelList& c) { OpenHostPath(c, "/nosuch.wks"); }},
    {"HostPathMissingDirectory", 76, nullptr,
     [](ChannelList& c) { OpenHostPath(c, "nodir/a.wks"); }},
    {"HostPathBelowAFile", 76, nullptr, [](ChannelList& c) { OpenHostPath(c, "DATA.BIN/a"); }},
    {"HostPathDirectory", 75, [](MemoryFiles& h) { h.AddDirectory("/work/DIR.WKS"); },
     [](ChannelList& c) { OpenHostPath(c, "DIR.WKS/"); }},
    {"HostPathFifo", 75, [](MemoryFiles& h) { h.AddSpecialFile("/work/PIPE.WKS"); },
     [](ChannelList& c) { OpenHostPath(c, "PIPE.WKS"); }},
    {"HostPathDenied", 75, FailOpen(EACCES), [](ChannelList& c) { OpenHostPath(c, "DATA.BIN"); }},
    {"HostPathLookupDenied", 75, FailLookup(EACCES),
     [](ChannelList& c) { OpenHostPath(c, "SUB/DATA.BIN"); }},
    {"HostPathNumberAlreadyOpen", 55, nullptr,
     [](ChannelList& c) { OpenData(c); OpenHostPath(c, "DATA.BIN"); }},
    {"ReplacingEmptyName", 52, nullptr, [](ChannelList& c) { Replace(c, ""); }},
    {"ReplacingNumberAlreadyOpen", 55, nullptr, [](ChannelList& c) { OpenData(c); Replace(c, "B"); }},
    {"ReplacingDevice", 68, nullptr, [](ChannelList& c) { Replace(c, "LPT1:"); }},
    {"ReplacingInMissingDirectory", 76, nullptr, [](ChannelList& c) { Replace(c, "NODIR\\A"); }},
    {"ReplacingDirectory", 75, [](MemoryFiles& h) { h.AddDirectory("/work/DIR.WKS"); },
     [](ChannelList& c) { Replace(c, "DIR.WKS"); }},
    {"ReplacingReadOnly", 75, [](MemoryFiles& h) { h.MakeReadOnly("/work/DATA.BIN"); },
     ReplaceData},
    {"ReplacingCreateDenied", 75, FailCreate(EACCES), ReplaceData},
    {"ReplacingWriteFails", 57, FailWrite(EIO), ReplaceData},
    {"ReplacingSyncFails", 57, [](MemoryFiles& h) { h.nextSyncError = EIO; }, ReplaceData},
    {"ReplacingCloseFails", 57, [](MemoryFiles& h) { h.nextCloseError = EIO; }, ReplaceData},
    {"ReplacingRenameRefused", 75, [](MemoryFiles& h) { h.nextRenameError = EACCES; },
     ReplaceData},
    {"ReadUnopened", 52, nullptr, [](ChannelList& c) { uint8_t b; c.ReadBytes(1, b); }},
    {"WriteUnopened", 52, nullptr, [](ChannelList& c) { Write(c, "x"); }},
    {"PositionUnopened", 52, nullptr, [](ChannelList& c) { c.FilePosition(7); }},
    {"SeekUnopened", 52, nullptr, [](ChannelList& c) { c.SeekTo(7, 1); }},
    {"SeekToZero", 63, nullptr, [](ChannelList& c) { OpenData(c); c.SeekTo(1, 0); }},
    {"ReadLeavesTheRange", 63, nullptr,
     [](ChannelList& c) {
       OpenData(c);
       c.SeekTo(1, INT32_MAX);
       int16_t v;
       // A two-byte read at INT32_MAX would end past the last position, so error 63 is raised even
       // though nothing is there to read.
       c.ReadBytes(1, v);
     }},
};

// Each row becomes its own test, named by its name field.
INSTANTIATE_TEST_SUITE_P(Channel, ChannelErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ChannelTest, ShortWriteClosesTheChannelBeforeTheReport) {
  host.files.AddFile("/work/DATA.BIN", "");
  // There is room for two bytes, so the three-byte write stops after ab.
  host.files.diskSpace = 2;
  EXPECT_EQ(61, Run([this] {
    channels().OpenBinary("DATA.BIN", 1);
    // Catching ProgramEnd shows the state at the moment the error is raised; rethrowing lets Run
    // still return 61.
    try {
      channels().WriteBytes(1, "abc"s);
    } catch (const ProgramEnd&) {
      // Error 61 is on its way to the report: the file is closed already
      // and its number is free.
      EXPECT_EQ(0, host.files.OpenHandles());
      EXPECT_EQ(1, channels().NextFreeFileNumber());
      throw;
    }
  }));
  // What fitted stays in the file.
  EXPECT_EQ("ab", host.files.FileData("/work/DATA.BIN"));
  EXPECT_NE(std::string::npos,
            host.streams.output.find("\r\nDisk full in module TABSCAN  at address "));
}

// A write that stops part of the way, at a damaged place or on a full disk:
// the bytes before it are in the file, and the rest of the file is as it was.
TEST_F(ChannelTest, BytesWrittenBeforeAFailedWriteStay) {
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
    // Each pass starts again from the same ten bytes and the same fault setting.
    host.files.AddFile("/work/DATA.BIN", "0123456789");
    // The fault is at byte offset 6, which is position 7. A write starting at position 3 therefore
    // puts only abcd into positions 3 to 6 before it stops.
    host.files.writeFaultOffset = 6;
    host.files.writeFaultError = c.hostError;
    EXPECT_EQ(c.error, Run([this] {
                OpenData(channels());
                channels().SeekTo(1, 3);
                channels().WriteBytes(1, "abcdefgh"s);
              }));
    EXPECT_EQ("01abcd6789", host.files.FileData("/work/DATA.BIN"));
    EXPECT_EQ(0, host.files.OpenHandles());
  }
}

}  // namespace
