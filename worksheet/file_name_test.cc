#include "worksheet/file_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "runtime/frame/program_frame.h"
#include "runtime/host/memory_host.h"

namespace {

// The run-time error number that body raises, or 0.
int ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.code;
  }
  return 0;
}

class FileNamesTest : public ::testing::Test {
 protected:
  // The completed name's parts joined with "/", "(device)" for a device,
  // with a trailing "/" when it names a directory; or "error N".
  std::string Complete(std::string_view name, bool wildcards = false) {
    std::string shown;
    int error = ErrorOf([&] {
      CompletedName completed = names.CompleteFileName(name, wildcards, Where::current());
      if (completed.device) {
        shown = "(device)";
        return;
      }
      for (const CompletedName::Part& part : completed.parts) shown += "/" + part.text;
      if (completed.endsInDirectory) shown += "/";
    });
    return error ? "error " + std::to_string(error) : shown;
  }

  // The host path that a name reaches, "(missing) path" when its file part
  // does not exist, or "errno N".
  std::string Find(std::string_view name) {
    HostPath found;
    int error = ErrorOf([&] { found = names.FindOnHost(names.CompleteFileName(name, false, {})); });
    if (error) return "error " + std::to_string(error);
    if (found.error) return "errno " + std::to_string(found.error);
    return (found.exists ? "" : "(missing) ") + found.path;
  }

  MemoryFiles files;
  FileNames names{files, files, true};
};

TEST_F(FileNamesTest, CompletesNamesInTheDosWay) {
  files.workingDirectory = "/home/ana";
  const struct {
    std::string name;
    std::string completed;
  } cases[] = {
      {"sheet.wks", "/home/ana/SHEET.WKS"},
      {"c:sheet.wks", "/home/ana/SHEET.WKS"},
      {"C:\\data\\x.wk1", "/DATA/X.WK1"},
      {"/data/./sub/../x", "/DATA/X"},
      {"..\\bob\\a.wks", "/home/BOB/A.WKS"},
      {"sub/", "/home/ana/SUB/"},
      {"..", "/home/"},
      {"C:", "/home/ana/"},
      {"lpt1:", "(device)"},
      {"Kybd:anything", "(device)"},
      // What the host's names allow stays: no 8.3 split, any punctuation.
      {"a long name;1+2=3.backup", "/home/ana/A LONG NAME;1+2=3.BACKUP"},
      {"", "error 52"},
      {"d:sheet.wks", "error 68"},
      {"/..", "error 64"},
      {std::string("bad\x01name"), "error 64"},
      {std::string("bad\x1fname"), "error 64"},
      {"*.wks", "error 64"},
      {"dir?/x", "/home/ana/DIR?/X"},
      {std::string(PATH_MAX, 'x'), "error 64"},
      // The host takes a path of PATH_MAX - 1 bytes and its terminating zero.
      {std::string(PATH_MAX - 11, 'x'), "/home/ana/" + std::string(PATH_MAX - 11, 'X')},
      {std::string(PATH_MAX - 10, 'x'), "error 64"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.completed, Complete(c.name)) << c.name;
  EXPECT_EQ("/home/ana/*.WK?", Complete("*.wk?", true));
}

TEST_F(FileNamesTest, AnUnreadableWorkingDirectoryIsNoDrive) {
  files.workingDirectory = "";
  EXPECT_EQ("error 68", Complete("sheet.wks"));
  EXPECT_EQ("/SHEET.WKS", Complete("/sheet.wks"));
}

TEST_F(FileNamesTest, FindsEachPartAsTypedThenUpperCasedThenByCaseInByteOrder) {
  files.AddFile("/work/Data/sheet.wks", "");
  files.AddFile("/work/Data/Sheet.WKS", "");
  files.AddFile("/work/Data/SHEET.WKS", "");
  files.AddFile("/work/Data/zeta.wk1", "");
  files.AddFile("/work/Data/Zeta.wk1", "");
  files.AddFile("/work/Data/\xc3\xbc" "bersicht.wks", "");
  files.AddFile("/work/sub/a.wks", "");
  files.AddFile("/work/Sub/a.wks", "");
  files.AddFile("/work/SUB/b.wks", "");
  files.AddFile("/work/plain", "");
  const struct {
    const char* name;
    std::string found;
  } cases[] = {
      // The name as typed exists exactly: it wins, for every part.
      {"data/sheet.wks", "/work/Data/sheet.wks"},
      {"data/Sheet.WKS", "/work/Data/Sheet.WKS"},
      {"sub/a.wks", "/work/sub/a.wks"},
      {"Sub/a.wks", "/work/Sub/a.wks"},
      {"data/\x81" "bersicht.wks", "/work/Data/\xc3\xbc" "bersicht.wks"},
      // Otherwise the completed (upper-case) name exactly.
      {"data/sHEET.wks", "/work/Data/SHEET.WKS"},
      {"sUb/b.wks", "/work/SUB/b.wks"},
      // Otherwise the first case-insensitive match in byte order, whatever
      // order the directory keeps.
      {"data/ZETA.wk1", "/work/Data/Zeta.wk1"},
      // A missing file keeps the completed name's case; a missing directory
      // or a file used as one is the host's error.
      {"data/new.wks", "(missing) /work/Data/NEW.WKS"},
      {"nodir/x.wks", "errno " + std::to_string(ENOENT)},
      {"plain/x.wks", "errno " + std::to_string(ENOTDIR)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.found, Find(c.name)) << c.name;
}

// A directory that may be searched but not listed (mode 711): a name that
// exists as completed is found without the listing; one that differs in case
// needs it, and meets the host's error.
TEST_F(FileNamesTest, AnExactNameNeedsNoDirectoryListing) {
  files.AddFile("/work/SHEET.WKS", "");
  files.AddFile("/work/Other.wks", "");
  files.directoryError = EACCES;
  EXPECT_EQ("/work/SHEET.WKS", Find("sheet.wks"));
  EXPECT_EQ("errno " + std::to_string(EACCES), Find("other.wks"));
}

TEST_F(FileNamesTest, HostNamesConvertThroughCodePage437) {
  std::string part;
  EXPECT_EQ("\xc3\x9c" "BERSICHT", names.ToHostName("\x9a" "BERSICHT"));
  ASSERT_TRUE(names.FromHostName("\xc3\xa9t\xc3\xa9", &part));
  EXPECT_EQ("\x82t\x82", part);
  // A name the code page cannot hold has no form in the program.
  EXPECT_FALSE(names.FromHostName("\xe2\x82\xac", &part));
  // Outside a UTF-8 locale names are the program's bytes as they are.
  FileNames plain(files, files, false);
  EXPECT_EQ("\x9a", plain.ToHostName("\x9a"));
  ASSERT_TRUE(plain.FromHostName("\xe2\x82\xac", &part));
  EXPECT_EQ("\xe2\x82\xac", part);
}

}  // namespace
