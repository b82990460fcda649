// tools/dev as the README's quick start uses it: it asks for privilege only
// to install missing packages (directly as root, through sudo otherwise), and
// `tools/dev run` says where its scratch folder is once tabscan, which clears
// the screen, has ended. Stand-in commands on PATH take the place of the
// package tools and of cmake, so nothing is installed or built.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/program_session.h"
#include "tests/worksheet_fixture.h"

namespace {

namespace fs = std::filesystem;

class ToolsDev : public ProgramSession {
 protected:
  // A stand-in command: a bash script that may write to the log.
  void Stub(const std::string& name, const std::string& script) {
    WriteHostFile(bin / name, "#!/bin/bash\n" + script + "\n");
    fs::permissions(bin / name, fs::perms::owner_all, fs::perm_options::add);
  }
  // A real command on the stand-ins' PATH.
  void Real(const std::string& name, const std::string& path) {
    fs::create_symlink(path, bin / name);
  }
  std::string Log() const { return fs::exists(bin / "log") ? ReadHostFile(bin / "log") : ""; }
  // A line of a stand-in script that writes text to the log.
  std::string Logged(const std::string& text) const {
    return "echo \"" + text + "\" >> " + ShellQuoted(bin / "log");
  }

  ScratchDirectory bin;
};

// No package is installed; whoever runs tools/dev deps gets them installed
// with the privilege that this needs, or is told what to install.
TEST_F(ToolsDev, InstallsMissingPackagesAsRootOrThroughSudo) {
  const struct {
    const char* name;
    int uid;
    bool sudo;
    int status;
  } cases[] = {
      {"user with sudo", 1000, true, 0},
      {"root without sudo", 0, false, 0},
      {"user without sudo", 1000, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(bin.path())) fs::remove(entry.path());
    // Only these commands exist: the script finds no other sudo.
    Real("bash", "/bin/bash");
    Real("env", "/usr/bin/env");
    Real("dirname", "/usr/bin/dirname");
    Real("grep", "/bin/grep");
    Stub("id", "echo " + std::to_string(c.uid));
    Stub("dpkg-query", "exit 1");
    Stub("apt-get", Logged("apt-get $*"));
    if (c.sudo) Stub("sudo", Logged("sudo $*") + "\nexec \"$@\"");
    SessionOptions options = Options({std::string(TAB_SOURCE_DIR) + "/tools/dev", "deps"});
    options.environment = {"PATH=" + bin.path().string()};
    options.stdinFile = "/dev/null";
    TerminalSession run;
    run.Start(options);
    EXPECT_EQ(ExitStatus::Exited(c.status), End(run));
    std::string log = Log();
    if (c.status != 0) {
      EXPECT_EQ("", log);
      EXPECT_TRUE(run.WaitForText("apt-get install cmake ninja-build"));
      continue;
    }
    // Every apt-get ran with root's privilege: through sudo unless root.
    const std::string prefix = c.sudo ? "sudo env DEBIAN_FRONTEND=noninteractive " : "";
    EXPECT_NE(std::string::npos, log.find(prefix + "apt-get update")) << log;
    EXPECT_NE(std::string::npos, log.find(prefix + "apt-get install -y -qq --no-install-recommends cmake"))
        << log;
    if (!c.sudo) {
      EXPECT_EQ(std::string::npos, log.find("sudo")) << log;
    }
  }
}

// tabscan clears the screen as it starts; after it the folder where the run
// took place is on the screen, with the sample sheet in it.
TEST_F(ToolsDev, RunSaysWhereItsScratchFolderIsAfterTabscan) {
  // A copy of the script in a tree whose build holds the programs under test.
  ScratchDirectory tree;
  fs::create_directories(tree.path() / "tools");
  fs::copy_file(fs::path(TAB_SOURCE_DIR) / "tools" / "dev", tree.path() / "tools" / "dev");
  fs::create_directories(tree.path() / "build" / "release");
  fs::create_symlink(TABBUILD_PATH, tree.path() / "build" / "release" / "tabbuild");
  fs::create_symlink(TABSCAN_PATH, tree.path() / "build" / "release" / "tabscan");
  Stub("cmake", "exit 0");
  Stub("dpkg-query", "echo 'install ok installed'");
  SessionOptions options = Options({(tree.path() / "tools" / "dev").string(), "run"});
  const char* path = std::getenv("PATH");
  options.environment = {"PATH=" + bin.path().string() + ":" + (path ? path : "/usr/bin:/bin"),
                         "TMPDIR=" + dir.path().string()};
  session.Start(options);
  ASSERT_TRUE(session.WaitForRow(1, kPromptRow));
  session.Type("TABSHEET.WKS\r");
  ASSERT_TRUE(WaitForPause());
  session.Type(key::kEsc);
  EXPECT_EQ(ExitStatus::Exited(0), End());

  std::vector<std::string> names = EntryNames(dir.path());
  ASSERT_EQ(1u, names.size());
  const fs::path scratch = dir.path() / names[0];
  EXPECT_EQ(664u, fs::file_size(scratch / "TABSHEET.WKS"));
  // The message follows tabscan's last line; a long path wraps on the screen.
  std::string screen = session.Screen();
  std::erase(screen, '\n');
  size_t summary = screen.find("Number of Records Processed =");
  ASSERT_NE(std::string::npos, summary) << session.Screen();
  size_t message = screen.find("tools/dev: tabscan ran in the scratch folder " + scratch.string());
  ASSERT_NE(std::string::npos, message) << session.Screen();
  EXPECT_LT(summary, message);
}

}  // namespace
