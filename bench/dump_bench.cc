// The whole-program benchmark of the dump. `tabscan` (standard input a file
// holding the worksheet's name and a line end) and the floor program run on
// the same worksheets, alternately and many times in one session, so that
// both see the same machine load, with their standard output on /dev/null,
// on a file and on a pipe. It reports the median CPU time (user + system) of
// each, their ratio and the peak RSS, the time tabscan takes to show its
// first page on a pseudo-terminal, checks the targets, and times ssconvert
// and wks2csv on the smallest worksheet when they are installed.
//
// CPU time, not wall time, is what is compared: the machines are shared and
// their wall clocks noisy.
//
// dump_bench --tabscan PATH --floor PATH --dir DIR [--runs N] [--tool-runs M]
//            [--no-check] NAME:RECORDS...
// Each NAME is a worksheet in DIR holding RECORDS records, smallest first.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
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

// Where a run's standard output goes.
enum class Route { Null, File, Pipe };
constexpr Route kRoutes[] = {Route::Null, Route::File, Route::Pipe};
const char* RouteName(Route route) {
  switch (route) {
    case Route::Null: return "/dev/null";
    case Route::File: return "file";
    case Route::Pipe: return "pipe";
  }
  return "";
}

struct Run {
  double cpuSeconds = 0;  // user + system
  double wallSeconds = 0;
  long maxRssKib = 0;
  bool normalEnd = false;  // exited with status 0
};

struct Command {
  std::vector<std::string> argv;
  std::string directory;
  std::string stdinPath = "/dev/null";
  Route route = Route::Null;
  std::string outputFile;  // for Route::File
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "dump_bench: %s\n", message.c_str());
  std::exit(1);
}

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs the command to its end and measures it: its CPU time and peak
// resident set from wait4, and the wall time from the fork to the reaping.
// The child gets a session of its own, so that no terminal takes part. On
// the pipe route this process reads and drops what the child writes.
Run Measure(const Command& command) {
  std::vector<char*> argv = Argv(command.argv);
  int pipeFds[2] = {-1, -1};
  if (command.route == Route::Pipe && pipe(pipeFds) != 0) Fail("pipe");
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) Fail(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    setsid();
    if (!command.directory.empty() && chdir(command.directory.c_str()) != 0) _exit(126);
    int in = open(command.stdinPath.c_str(), O_RDONLY);
    int out = command.route == Route::Pipe ? pipeFds[1]
              : command.route == Route::File
                  ? open(command.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                  : open("/dev/null", O_WRONLY);
    int err = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (pipeFds[0] >= 0) close(pipeFds[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (command.route == Route::Pipe) {
    close(pipeFds[1]);
    static char sink[1 << 16];
    while (read(pipeFds[0], sink, sizeof sink) > 0) {
    }
    close(pipeFds[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) Fail(std::string("wait4: ") + std::strerror(errno));
  double end = Now();
  return {Seconds(usage.ru_utime) + Seconds(usage.ru_stime), end - start, usage.ru_maxrss,
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// The same for the programs under test, which must end normally.
Run MeasureOrFail(const Command& command) {
  Run run = Measure(command);
  if (!run.normalEnd) Fail(command.argv[0] + " did not end normally");
  return run;
}

// The wall time from tabscan's start on an 80x25 pseudo-terminal to its
// first pause line, the name typed at the prompt: it must not grow with the
// size of the file. Returns a negative value when the page never came.
double FirstPageSeconds(const std::string& tabscan, const std::string& directory,
                        const std::string& name) {
  int master = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  double start = Now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) Fail("forkpty");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    execl(tabscan.c_str(), tabscan.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool typed = false;
  double result = -1;
  char buffer[4096];
  while (Now() - start < 20) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
    // The terminal's answer to the cursor position request.
    if (seen.find("\x1b[6n") != std::string::npos) {
      seen.erase(seen.find("\x1b[6n"), 4);
      if (write(master, "\x1b[1;1R", 6) != 6) break;
    }
    if (!typed && seen.find("read: ") != std::string::npos) {
      std::string answer = name + "\r";
      if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
      typed = true;
    }
    if (seen.find("Press <ESC>") != std::string::npos) {
      result = Now() - start;
      break;
    }
  }
  if (write(master, "\x1b", 1) != 1) kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
    while (read(master, buffer, sizeof buffer) > 0) {
    }
    usleep(10000);
  }
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  return result;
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

struct Timings {
  std::vector<double> tabscan, floor;
};

struct Sheet {
  std::string name;
  long records = 0;
  std::string stdinPath;
  Timings routes[std::size(kRoutes)];
  long tabscanRss = 0, floorRss = 0;
  double firstPage = 0;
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
  const std::string listing = (fs::path(dir) / "listing.out").string();

  // Each sheet is dumped once into a file first: the listing must end with
  // the summary of all its records, or the timings would mean nothing. That
  // run also brings the files into the page cache.
  for (Sheet& s : sheets) {
    s.stdinPath = (fs::path(dir) / (s.name + ".in")).string();
    std::ofstream(s.stdinPath, std::ios::binary) << s.name << "\n";
    MeasureOrFail({{tabscan}, dir, s.stdinPath, Route::File, listing});
    std::string expected = "Number of Records Processed = " + std::to_string(s.records) + " ";
    if (LastLine(listing) != expected) {
      Fail(s.name + ": the listing ends with \"" + LastLine(listing) + "\", not \"" + expected +
           "\"");
    }
    MeasureOrFail({{floorProgram, s.name}, dir, "/dev/null", Route::Null, ""});
  }

  std::printf("Dump benchmark: CPU time (user + system), median of %d alternating runs\n\n", runs);
  std::printf("%10s  %-9s  %11s  %11s  %7s\n", "records", "output", "tabscan s", "floor s",
              "ratio");
  for (Sheet& s : sheets) {
    for (size_t k = 0; k < std::size(kRoutes); ++k) {
      Route route = kRoutes[k];
      Timings& t = s.routes[k];
      for (int r = 0; r < runs; ++r) {
        Run a = MeasureOrFail({{tabscan}, dir, s.stdinPath, route, listing});
        Run b = MeasureOrFail({{floorProgram, s.name}, dir, "/dev/null", route, listing});
        t.tabscan.push_back(a.cpuSeconds);
        t.floor.push_back(b.cpuSeconds);
        s.tabscanRss = std::max(s.tabscanRss, a.maxRssKib);
        s.floorRss = std::max(s.floorRss, b.maxRssKib);
      }
      double ta = Median(t.tabscan), tf = Median(t.floor);
      std::printf("%10ld  %-9s  %11.4f  %11.4f  %7.3f\n", s.records, RouteName(route), ta, tf,
                  ta / tf);
      std::fflush(stdout);
    }
    std::vector<double> pages;
    for (int r = 0; r < 3; ++r) pages.push_back(FirstPageSeconds(tabscan, dir, s.name));
    s.firstPage = Median(pages);
  }
  fs::remove(listing);

  std::printf("\n%10s  %12s  %12s  %16s\n", "records", "tabscan RSS", "floor RSS",
              "first page (s)");
  for (const Sheet& s : sheets) {
    std::printf("%10ld  %8.2f MiB  %8.2f MiB  %16.4f\n", s.records, Mib(s.tabscanRss),
                Mib(s.floorRss), s.firstPage);
  }

  // The targets.
  bool met = true;
  auto target = [&](const std::string& what, double value, double limit) {
    bool ok = value <= limit;
    met = met && ok;
    std::printf("  %-56s %8.3f  (target <= %g)  %s\n", what.c_str(), value, limit,
                ok ? "met" : "MISSED");
  };
  std::printf("\nTargets\n");
  const Sheet& small = sheets.front();
  const Sheet& large = sheets.back();
  for (size_t k = 0; k < std::size(kRoutes); ++k) {
    const Timings& t = large.routes[k];
    target(std::string("tabscan / floor CPU, largest worksheet, ") + RouteName(kRoutes[k]),
           Median(t.tabscan) / Median(t.floor), 1.25);
  }
  if (sheets.size() > 1) {
    double growth = static_cast<double>(large.records) / static_cast<double>(small.records);
    std::string what = "tabscan CPU, largest / smallest (x" + std::to_string(growth).substr(0, 4) +
                       " records)";
    target(what, Median(large.routes[0].tabscan) / Median(small.routes[0].tabscan),
           growth * 1.1);
    if (small.firstPage > 0 && large.firstPage > 0) {
      // A page is a page: the larger file may cost no more than noise.
      target("first page on a terminal, largest - smallest (s)", large.firstPage - small.firstPage,
             0.05);
    } else {
      met = false;
      std::printf("  first page on a terminal: no pause line seen  MISSED\n");
    }
  }
  for (const Sheet& s : sheets) {
    target("tabscan peak RSS MiB, " + std::to_string(s.records) + " records", Mib(s.tabscanRss),
           8.0);
  }

  // Other readers of the format on the smallest worksheet.
  if (toolRuns > 0) {
    std::printf("\nOther readers on %s (%ld records), %d runs each, CPU time\n",
                small.name.c_str(), small.records, toolRuns);
    double ours = Median(small.routes[0].tabscan);
    std::string csv = (fs::path(dir) / "converted.csv").string();
    struct Tool {
      const char* name;
      std::vector<std::string> args;
    };
    std::vector<Tool> tools = {
        {"ssconvert", {small.name, csv}},
        {"wks2csv", {small.name}},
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
      Command command{{*path}, dir, "/dev/null", Route::Null, ""};
      command.argv.insert(command.argv.end(), tool.args.begin(), tool.args.end());
      for (int r = 0; r < toolRuns; ++r) {
        Run run = Measure(command);
        failed = failed || !run.normalEnd;
        times.push_back(run.cpuSeconds);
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
