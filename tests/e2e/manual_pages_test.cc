// The manual pages list the exit statuses that runs end with. Each case runs
// the real program into one of its run-time errors and checks that the EXIT
// STATUS section of its page has the status.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

// The statuses that the EXIT STATUS section of a page lists, as ".B n" lines.
std::set<std::string> ListedStatuses(const std::string& page) {
  std::string text = ReadHostFile(std::string(TAB_SOURCE_DIR) + "/man/" + page);
  size_t start = text.find(".SH \"EXIT STATUS\"");
  size_t end = text.find("\n.SH ", start + 1);
  std::istringstream section(text.substr(start, end - start));
  std::set<std::string> listed;
  static const std::regex kStatus("\\.B ([0-9]+)");
  std::smatch match;
  for (std::string line; std::getline(section, line);) {
    if (std::regex_match(line, match, kStatus)) listed.insert(match[1]);
  }
  return listed;
}

// A run that ends with a run-time error: a bash script that ends by
// exec'ing the program, with the program's standard input.
struct EndCase {
  const char* name;
  std::string script;
  std::string input;
  int status;
};

class ManualPages : public ProgramSession {
 protected:
  // Runs each case in the scratch directory, standard output into "out",
  // and checks that the page lists the status it ended with.
  void ExpectListed(const char* page, const std::vector<EndCase>& cases) {
    const std::set<std::string> listed = ListedStatuses(page);
    for (const EndCase& c : cases) {
      SCOPED_TRACE(c.name);
      ExitStatus status = RunRedirected(Shell(c.script), c.input);
      EXPECT_EQ(ExitStatus::Exited(c.status), status);
      EXPECT_TRUE(listed.count(std::to_string(status.code)))
          << page << " does not list " << status.code;
    }
  }
};

TEST_F(ManualPages, TabbuildListsTheStatusesItEndsWith) {
  const std::string tabbuild = ShellQuoted(TABBUILD_PATH);
  // A working directory whose path is a little shorter than the longest the
  // system takes: with "/TABSHEET.WKS" the completed name is too long.
  fs::path deep = dir.path();
  while (deep.string().size() + 102 <= 4089) deep /= std::string(100, 'd');
  deep /= std::string(4089 - deep.string().size(), 'e');
  fs::create_directories(deep);
  ASSERT_EQ(4090u, deep.string().size());
  std::vector<EndCase> cases = {
      {"working directory removed", "mkdir gone && cd gone && rmdir ../gone && exec " + tabbuild,
       "", 68},
      {"working directory path too long", "cd " + ShellQuoted(deep.string()) + " && exec " + tabbuild,
       "", 64},
      {"read-only sheet",
       "mkdir ro && cd ro && : > TABSHEET.WKS && chmod 444 TABSHEET.WKS && exec " + tabbuild, "",
       75},
      {"file size limit", "mkdir big && cd big && ulimit -f 0 && exec " + tabbuild, "", 61},
  };
  ExpectListed("tabbuild.1", cases);
}

TEST_F(ManualPages, TabscanListsTheStatusesItEndsWith) {
  const std::string tabscan = "exec " + ShellQuoted(TABSCAN_PATH);
  WriteHostFile(dir / "SHORT.WKS", Bof() + Record(15, Cell(127, 0, 0)));
  WriteHostFile(dir / "CUT.WKS", Bof() + Record(13, Cell(127, 0, 0)));
  WriteHostFile(dir / "SEEK.WKS", Bof() + Record(16, Cell(127, 0, 0) + Real(0) + Le16(-100)));
  fs::create_directory(dir / "DIR.WKS");
  std::vector<EndCase> cases = {
      {"missing file", tabscan, "NOSUCH.WKS\n", 53},
      {"input ends", tabscan, "", 62},
      {"file ends before its EOF record", tabscan, "CUT.WKS\n", 62},
      {"label shorter than its header", tabscan, "SHORT.WKS\n", 5},
      {"formula size before the file", tabscan, "SEEK.WKS\n", 63},
      {"wildcard in the name", tabscan, "A*.WKS\n", 64},
      {"other drive", tabscan, "D:A.WKS\n", 68},
      {"directory", tabscan, "DIR.WKS\n", 75},
      {"missing directory", tabscan, "NODIR\\A.WKS\n", 76},
  };
  ExpectListed("tabscan.1", cases);
}

}  // namespace
