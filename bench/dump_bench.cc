// The whole-program benchmark of the dump: runs `tabscan` (standard input a
// file holding the worksheet's name and a line end, standard output
// /dev/null) and the floor program on the same worksheets, alternately and
// many times in one session, so that both see the same machine load. It
// reports median wall times, their ratio and the peak RSS of each, checks
// the targets, and times ssconvert and wks2csv on the smallest worksheet
// when they are installed.
//
// dump_bench --tabscan PATH --floor PATH --dir DIR [--runs N] [--tool-runs M]
//            [--no-check] NAME:RECORDS...
// Each NAME is a worksheet in DIR holding RECORDS records, smallest first.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long maxRssKib = 0;
  bool normalEnd = false;  // exited with status 0
};

struct Command {
  std::vector<std::string> argv;
  std::string directory;
  std::string stdinPath = "/dev/null";
  std::string stdoutPath = "/dev/null";
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "dump_bench: %s\n", message.c_str());
  std::exit(1);
}

// Runs the command to its end and measures it: wall time from the fork to
// the reaping, and the child's peak resident set from wait4. The child gets
// a session of its own, so that no controlling terminal takes part.
Run Measure(const Command& command) {
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setsid();
    if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) _exit(126);
    int in = open(command.stdinPath.c_str(), O_RDONLY);
    int out = open(command.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) Fail(std::string("wait4: ") + std::strerror(errno));
  double end = Now();
  return {end - start, usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The same for the programs under test, which must end normally.
Run MeasureOrFail(const Command& command) {
  Run run = Measure(command);
  if (!run.normalEnd) Fail(command.argv[0] + " did not end normally");
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<std::string> FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// The last line of a file, without its line end; only the file's tail is read.
std::string LastLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  const std::streamoff tail = std::min<std::streamoff>(size, 4096);
  in.seekg(size - tail);
  std::string text(static_cast<size_t>(tail), '\0');
  in.read(text.data(), tail);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = text.find_last_of('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

struct Sheet {
  std::string name;
  long records = 0;
  std::string stdinPath;
  std::vector<double> tabscan, floor;
  long tabscanRss = 0, floorRss = 0;
};

double Mib(long kib) { return static_cast<double>(kib) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  std::string tabscan, floorProgram, dir;
  int runs = 11, toolRuns = 3;
  bool check = true;
  std::vector<Sheet> sheets;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--tabscan") {
      tabscan = fs::absolute(value()).string();
    } else if (a == "--floor") {
      floorProgram = fs::absolute(value()).string();
    } else if (a == "--dir") {
      dir = fs::absolute(value()).string();
    } else if (a == "--runs") {
      runs = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--tool-runs") {
      toolRuns = std::max(0, std::atoi(value().c_str()));
    } else if (a == "--no-check") {
      check = false;
    } else if (size_t colon = a.rfind(':'); colon != std::string::npos && a[0] != '-') {
      Sheet s;
      s.name = a.substr(0, colon);
      s.records = std::atol(a.c_str() + colon + 1);
      sheets.push_back(s);
    } else {
      Fail("unknown argument " + a);
    }
  }
  if (tabscan.empty() || floorProgram.empty() || dir.empty() || sheets.empty()) {
    Fail("usage: dump_bench --tabscan PATH --floor PATH --dir DIR [--runs N] "
         "[--tool-runs M] [--no-check] NAME:RECORDS...");
  }

  // Each sheet is dumped once into a file first: the listing must end with
  // the summary of all its records, or the timings would mean nothing. That
  // run also brings the files into the page cache.
  for (Sheet& s : sheets) {
    s.stdinPath = (fs::path(dir) / (s.name + ".in")).string();
    std::ofstream(s.stdinPath, std::ios::binary) << s.name << "\n";
    std::string listing = (fs::path(dir) / (s.name + ".out")).string();
    MeasureOrFail({{tabscan}, dir, s.stdinPath, listing});
    std::string expected = "Number of Records Processed = " + std::to_string(s.records) + " ";
    if (LastLine(listing) != expected) {
      Fail(s.name + ": the listing ends with \"" + LastLine(listing) + "\", not \"" + expected +
           "\"");
    }
    fs::remove(listing);
    MeasureOrFail({{floorProgram, s.name}, dir});
  }

  std::printf("Dump benchmark: %d alternating runs of each program per worksheet\n\n", runs);
  std::printf("%10s  %12s  %12s  %7s  %12s  %12s\n", "records", "tabscan s", "floor s",
              "ratio", "tabscan RSS", "floor RSS");
  for (Sheet& s : sheets) {
    for (int r = 0; r < runs; ++r) {
      Run t = MeasureOrFail({{tabscan}, dir, s.stdinPath});
      Run f = MeasureOrFail({{floorProgram, s.name}, dir});
      s.tabscan.push_back(t.seconds);
      s.floor.push_back(f.seconds);
      s.tabscanRss = std::max(s.tabscanRss, t.maxRssKib);
      s.floorRss = std::max(s.floorRss, f.maxRssKib);
    }
    double t = Median(s.tabscan), f = Median(s.floor);
    std::printf("%10ld  %12.4f  %12.4f  %7.3f  %8.2f MiB  %8.2f MiB\n", s.records, t, f, t / f,
                Mib(s.tabscanRss), Mib(s.floorRss));
    std::fflush(stdout);
  }

  // The targets.
  bool met = true;
  auto target = [&](const char* what, double value, double limit) {
    bool ok = value <= limit;
    met = met && ok;
    std::printf("  %-52s %8.3f  (target <= %g)  %s\n", what, value, limit, ok ? "met" : "MISSED");
  };
  std::printf("\nTargets\n");
  const Sheet& small = sheets.front();
  const Sheet& large = sheets.back();
  target("tabscan / floor, largest worksheet", Median(large.tabscan) / Median(large.floor), 1.5);
  if (sheets.size() > 1) {
    double growth = static_cast<double>(large.records) / static_cast<double>(small.records);
    std::string what = "tabscan time, largest / smallest (x" + std::to_string(growth).substr(0, 4) +
                       " records)";
    target(what.c_str(), Median(large.tabscan) / Median(small.tabscan), growth * 1.1);
  }
  for (const Sheet& s : sheets) {
    std::string what = "tabscan peak RSS MiB, " + std::to_string(s.records) + " records";
    target(what.c_str(), Mib(s.tabscanRss), 8.0);
  }

  // Other readers of the format on the smallest worksheet.
  if (toolRuns > 0) {
    std::printf("\nOther readers on %s (%ld records), %d runs each\n", small.name.c_str(),
                small.records, toolRuns);
    double ours = Median(small.tabscan);
    std::string csv = (fs::path(dir) / "converted.csv").string();
    struct Tool {
      const char* name;
      std::vector<std::string> args;
      std::string stdoutPath;
    };
    std::vector<Tool> tools = {
        {"ssconvert", {small.name, csv}, "/dev/null"},
        {"wks2csv", {small.name}, "/dev/null"},
    };
    for (const Tool& tool : tools) {
      std::optional<std::string> path = FindInPath(tool.name);
      if (!path) {
        std::printf("  %-10s not installed, skipped\n", tool.name);
        continue;
      }
      std::vector<double> times;
      long rss = 0;
      bool failed = false;
      Command command{{*path}, dir, "/dev/null", tool.stdoutPath};
      command.argv.insert(command.argv.end(), tool.args.begin(), tool.args.end());
      for (int r = 0; r < toolRuns; ++r) {
        Run run = Measure(command);
        failed = failed || !run.normalEnd;
        times.push_back(run.seconds);
        rss = std::max(rss, run.maxRssKib);
      }
      double t = Median(times);
      std::printf("  %-10s %8.4f s  %8.2f MiB  tabscan is %.1fx faster%s\n", tool.name, t,
                  Mib(rss), t / ours, failed ? "  (it reported a failure)" : "");
      fs::remove(csv);
    }
  }

  if (check && !met) {
    std::printf("\nSome targets were missed.\n");
    return 1;
  }
  return 0;
}
