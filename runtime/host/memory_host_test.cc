// The in-memory host's own behaviour beyond the shared contract: the faults
// it injects for the other tests, which must happen exactly where they are
// put, and its scripted keys.
#include "runtime/host/memory_host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Each test starts from /work/F holding the ten digits "0123456789", so every offset in a test
// names the digit stored there.
class MemoryFilesFaults : public ::testing::Test {
 protected:
  void SetUp() override { files.AddFile("/work/F", "0123456789"); }
  // A failed open is recorded as a test failure but the test goes on, so later checks still report
  // what they see.
  int Open(FileAccess access) {
    int handle = -1;
    EXPECT_EQ(0, files.OpenFile("/work/F", access, &handle));
    return handle;
  }
  MemoryFiles files;
};

TEST_F(MemoryFilesFaults, ADamagedPlaceStopsReadsAndWritesJustBeforeIt) {
  files.readFaultOffset = 4;
  files.writeFaultOffset = 6;
  files.writeFaultError = ENOSPC;
  int handle = Open(FileAccess::ReadWrite);
  char buffer[10];
  size_t done = 0;
  // The read runs from offset 1 and stops just before the damaged place at 4, so it reports EIO
  // with three bytes done, the ones at offsets 1, 2 and 3.
  EXPECT_EQ(EIO, files.ReadFile(handle, 1, buffer, 8, &done));
  EXPECT_EQ(3u, done);
  // This read ends exactly at the damaged place without touching it, so all four bytes come back
  // and no error is reported.
  EXPECT_EQ(0, files.ReadFile(handle, 0, buffer, 4, &done));
  EXPECT_EQ(4u, done);
  // The write starts at 4 and stops before the fault at 6, so only "ab" lands at offsets 4 and 5.
  // The error returned is the one set in writeFaultError.
  EXPECT_EQ(ENOSPC, files.WriteFile(handle, 4, "abcd", 4, &done));
  EXPECT_EQ(2u, done);
  EXPECT_EQ("0123ab6789", files.FileData("/work/F"));
}

TEST_F(MemoryFilesFaults, AFullDiskTakesWhatFits) {
  files.diskSpace = 2;
  int handle = Open(FileAccess::ReadWrite);
  size_t done = 0;
  // Overwriting takes no space; growing the file does.
  EXPECT_EQ(0, files.WriteFile(handle, 0, "ab", 2, &done));
  // The first byte replaces the '9' at offset 9 and costs nothing. The next two grow the file to
  // twelve bytes and use up both units of space. The fourth byte does not fit, so done is 3 and
  // the error is ENOSPC.
  EXPECT_EQ(ENOSPC, files.WriteFile(handle, 9, "wxyz", 4, &done));
  EXPECT_EQ(3u, done);
  EXPECT_EQ("ab2345678wxy", files.FileData("/work/F"));
  EXPECT_EQ(0, files.diskSpace);
}

// Each next*Error field fails exactly one call of its kind and is then cleared, so an identical
// call straight after succeeds.
TEST_F(MemoryFilesFaults, NextErrorsHappenOnce) {
  files.nextReadError = EIO;
  files.nextWriteError = EROFS;
  files.nextCloseError = EIO;
  files.nextCreateError = ENOSPC;
  // No next error applies to opening, so the open goes through while the other errors wait for
  // their calls.
  int handle = Open(FileAccess::ReadWrite);
  char byte;
  size_t done = 0;
  EXPECT_EQ(EIO, files.ReadFile(handle, 0, &byte, 1, &done));
  EXPECT_EQ(0, files.ReadFile(handle, 0, &byte, 1, &done));
  EXPECT_EQ(EROFS, files.WriteFile(handle, 0, "x", 1, &done));
  EXPECT_EQ(0, files.WriteFile(handle, 0, "x", 1, &done));
  EXPECT_EQ(ENOSPC, files.CreateFile("/work/NEW"));
  EXPECT_EQ(0, files.CreateFile("/work/NEW"));
  files.nextSyncError = EIO;
  EXPECT_EQ(EIO, files.SyncFile(handle));
  EXPECT_EQ(0, files.SyncFile(handle));
  // A failed close still releases the handle.
  EXPECT_EQ(EIO, files.CloseFile(handle));
  EXPECT_EQ(0, files.OpenHandles());
  files.nextRenameError = EXDEV;
  // A refused rename leaves the source name in place.
  EXPECT_EQ(EXDEV, files.RenamePath("/work/NEW", "/work/G"));
  EXPECT_TRUE(files.Exists("/work/NEW"));
  EXPECT_EQ(0, files.RenamePath("/work/NEW", "/work/G"));
  files.nextRemoveError = EBUSY;
  EXPECT_EQ(EBUSY, files.RemoveFile("/work/G"));
  EXPECT_TRUE(files.Exists("/work/G"));
  EXPECT_EQ(0, files.RemoveFile("/work/G"));
  files.nextDirectorySyncError = EIO;
  EXPECT_EQ(EIO, files.SyncDirectory("/work"));
  EXPECT_EQ(0, files.SyncDirectory("/work"));
  // Creating a temporary file takes the same one-shot create error as CreateFile.
  files.nextCreateError = EDQUOT;
  std::string path;
  EXPECT_EQ(EDQUOT, files.CreateTemporaryFile("/work/.T.", &path, &handle));
  EXPECT_EQ(0, files.CreateTemporaryFile("/work/.T.", &path, &handle));
}

// Synced tells whether a sync came after the last change, as a test needs to
// see that bytes and names reached the device before a run ended.
TEST_F(MemoryFilesFaults, SyncedFollowsWritesAndNameChanges) {
  std::string path;
  int handle = -1;
  ASSERT_EQ(0, files.CreateTemporaryFile("/work/.T.", &path, &handle));
  // A new file is unsynced, and so is its directory, which gained a name.
  EXPECT_FALSE(files.Synced(path));
  EXPECT_FALSE(files.Synced("/work"));
  EXPECT_EQ(0, files.SyncFile(handle));
  EXPECT_TRUE(files.Synced(path));
  size_t done = 0;
  EXPECT_EQ(0, files.WriteFile(handle, 0, "x", 1, &done));
  // Any write after a sync makes the file unsynced again.
  EXPECT_FALSE(files.Synced(path));
  EXPECT_EQ(0, files.SyncFile(handle));
  EXPECT_EQ(0, files.CloseFile(handle));
  EXPECT_EQ(0, files.SyncDirectory("/work"));
  // The file was synced before the rename, and its synced state goes with it to the new name. The
  // directory was synced before the rename, so the rename leaves it unsynced again.
  EXPECT_EQ(0, files.RenamePath(path, "/work/F"));
  EXPECT_TRUE(files.Synced("/work/F"));
  EXPECT_FALSE(files.Synced("/work"));
}

// A read-only directory refuses new names, renames and removals in it.
TEST_F(MemoryFilesFaults, AReadOnlyDirectoryKeepsItsNames) {
  // /work/G gives the refused rename and removal a name that really exists.
  files.AddFile("/work/G", "g");
  // The second argument is the error that every refused change of names returns.
  files.MakeReadOnly("/work", EROFS);
  std::string path;
  int handle = -1;
  EXPECT_EQ(EROFS, files.CreateTemporaryFile("/work/.T.", &path, &handle));
  EXPECT_EQ(EROFS, files.CreateFile("/work/NEW"));
  EXPECT_EQ(EROFS, files.RenamePath("/work/G", "/work/F"));
  EXPECT_EQ(EROFS, files.RemoveFile("/work/G"));
  // Neither file's contents moved after the refusals.
  EXPECT_EQ("g", files.FileData("/work/G"));
  EXPECT_EQ("0123456789", files.FileData("/work/F"));
  // Writing a file that is there is no change of names.
  EXPECT_EQ(0, files.OpenFile("/work/F", FileAccess::ReadWrite, &handle));
  EXPECT_EQ(0, files.CloseFile(handle));
}

// A directory that may be written but not listed takes new names, as a
// real one of mode 0300 does.
TEST_F(MemoryFilesFaults, AWriteOnlyDirectoryTakesNames) {
  files.MakeWriteOnly("/work");
  std::string path;
  int handle = -1;
  EXPECT_EQ(0, files.CreateTemporaryFile("/work/.T.", &path, &handle));
  EXPECT_EQ(0, files.CloseFile(handle));
  EXPECT_EQ(0, files.RenamePath(path, "/work/F"));
  EXPECT_EQ(0, files.CreateFile("/work/NEW"));
  EXPECT_EQ(0, files.RemoveFile("/work/NEW"));
}

TEST_F(MemoryFilesFaults, RefusedAccessAndFailingPaths) {
  // With no error given, a read-only file refuses every open for writing with EACCES, while
  // reading still works.
  files.MakeReadOnly("/work/F");
  int handle = -1;
  EXPECT_EQ(EACCES, files.OpenFile("/work/F", FileAccess::ReadWrite, &handle));
  EXPECT_EQ(EACCES, files.OpenFile("/work/F", FileAccess::WriteOnly, &handle));
  EXPECT_EQ(0, files.OpenFile("/work/F", FileAccess::ReadOnly, &handle));
  // DenyAllAccess refuses even a read-only open, with the error it is given.
  files.DenyAllAccess("/work/F", EPERM);
  EXPECT_EQ(EPERM, files.OpenFile("/work/F", FileAccess::ReadOnly, &handle));
  // /work/G does not exist, yet a failing path reports its error instead of the path being
  // missing.
  files.FailPath("/work/G", EIO);
  PathStatus status;
  EXPECT_EQ(EIO, files.StatPath("/work/G", &status));
  EXPECT_EQ(EIO, files.OpenFile("/work/G", FileAccess::ReadOnly, &handle));
  // directoryError makes listing a directory fail.
  files.directoryError = EACCES;
  std::vector<DirectoryEntry> entries;
  EXPECT_EQ(EACCES, files.ReadDirectory("/work", &entries));
}

TEST(MemoryKeys, ABreakAmongTheKeysStaysPendingUntilTaken) {
  MemoryHost host;
  host.terminal.TypeKeys("a");
  host.terminal.keys.push_back(kInterrupted);
  host.terminal.TypeKeys("b");
  // Pause queues one wait that times out, behind 'b'.
  host.terminal.Pause();
  EXPECT_EQ('a', host.terminal.ReadByte(kWaitForever));
  EXPECT_EQ(kInterrupted, host.terminal.ReadByte(kWaitForever));
  // A pending break answers every read, even one with a zero timeout, until TakeBreak clears it.
  EXPECT_EQ(kInterrupted, host.terminal.ReadByte(0));
  EXPECT_TRUE(host.process.TakeBreak());
  EXPECT_EQ('b', host.terminal.ReadByte(kWaitForever));
  EXPECT_EQ(kTimedOut, host.terminal.ReadByte(kWaitForever));
  // Once the keys are used up, the terminal reports end of input.
  EXPECT_EQ(kEndOfInput, host.terminal.ReadByte(kWaitForever));
  // The same rules hold for standard input, which ends when it is used up.
  host.streams.FeedInput("x");
  host.streams.input.push_back(kInterrupted);
  EXPECT_EQ('x', host.streams.ReadInputByte(kWaitForever));
  EXPECT_EQ(kInterrupted, host.streams.ReadInputByte(kWaitForever));
  EXPECT_TRUE(host.process.TakeBreak());
  // Standard input ends once it is used up, even when the read would not wait at all.
  EXPECT_EQ(kEndOfInput, host.streams.ReadInputByte(0));
}

TEST(MemoryKeys, TheTerminalAnswersTheCursorPositionRequestAfterTypedKeys) {
  MemoryHost host;
  host.terminal.startRow = 7;
  host.terminal.startColumn = 12;
  host.terminal.TypeKeys("q");
  // The answer to the position request is queued behind 'q', which was typed first. It uses the
  // startRow and startColumn set above.
  host.terminal.Write("\x1b[6n");
  std::string answer;
  // The loop stops at the first negative result; reads with a zero timeout never wait for more
  // keys.
  for (int b; (b = host.terminal.ReadByte(0)) >= 0;) answer += static_cast<char>(b);
  EXPECT_EQ("q\x1b[7;12R", answer);
}

}  // namespace
