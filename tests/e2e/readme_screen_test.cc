// The README shows a tabscan screen as a text capture. This test produces
// that capture from the real program in a terminal and checks that the README
// still shows it; TAB_UPDATE_README=1 writes the new capture into the README.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

constexpr std::string_view kBegin = "<!-- tabscan screen: begin -->\n```text\n";
constexpr std::string_view kEnd = "```\n<!-- tabscan screen: end -->";

class Readme : public ProgramSession {
 protected:
  // The first page of the sample sheet at 80x25, framed as the terminal shows it.
  std::string CaptureFirstPage() {
    WriteHostFile(dir / "TABSHEET.WKS", SampleSheet());
    StartAtThePrompt();
    session.Type("tabsheet.wks\r");
    EXPECT_TRUE(WaitForPause());
    std::string frame = "+" + std::string(80, '-') + "+\n";
    std::string capture = frame;
    for (int row = 1; row <= 25; ++row) {
      std::string text = session.Row(row);
      capture += "|" + text + std::string(80 - text.size(), ' ') + "|\n";
    }
    capture += frame;
    session.Type(key::kEsc);
    EXPECT_TRUE(session.WaitForExit().has_value());
    return capture;
  }
};

TEST_F(Readme, ShowsTheScreenThatTabscanShows) {
  std::string path = std::string(TAB_SOURCE_DIR) + "/README.md";
  std::string readme = ReadHostFile(path);
  size_t begin = readme.find(kBegin);
  size_t end = readme.find(kEnd);
  ASSERT_NE(std::string::npos, begin) << "README.md has no screen capture markers";
  ASSERT_NE(std::string::npos, end);
  begin += kBegin.size();
  std::string capture = CaptureFirstPage();
  const char* update = std::getenv("TAB_UPDATE_README");
  if (update && std::string(update) == "1") {
    readme.replace(begin, end - begin, capture);
    WriteHostFile(path, readme);
    return;
  }
  EXPECT_EQ(capture, readme.substr(begin, end - begin))
      << "run the test with TAB_UPDATE_README=1 to refresh the README's capture";
}

}  // namespace
