/*
 * Lists the directory entries that match a wildcard pattern, in DOS style: a "C:" line for the
 * working directory, the matching names in fixed-width columns, then the count of free bytes.
 * ListFiles completes the pattern through FileNames and reads the host directory. It adds "." and
 * ".." outside the root, drops hidden and non-matching names, and sorts by stored name. Each name
 * is then written through ListingEntry. Failures raise run-time errors at where.
 */
#include "tabscan/listing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "runtime/frame/host_error.h"
#include "runtime/frame/program_frame.h"

namespace {

// Width of an entry whose name has at most 8 characters and whose extension has at most 3: 8 name
// columns, 4 for the point and extension, and 6 for the directory mark.
constexpr int kEntryWidth = 18;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct SplitName {
  std::string_view name;
  std::string_view extension;
  bool hasPoint = false;
};

// Splits at the last point, so "A.B.C" gives name "A.B" and extension "C". A name without a point,
// or "." and "..", has an empty extension.
SplitName Split(std::string_view name) {
  if (name == "." || name == "..") return {name, {}, false};
  size_t point = name.rfind('.');
  if (point == std::string_view::npos) return {name, {}, false};
  return {name.substr(0, point), name.substr(point + 1), true};
}

// "*" matches the rest of the part, and "?" matches one character, or none once the part is used
// up. Example: "AB?" matches "ab" (j stays 2) and "abc", but not "abcd", because j ends at 3, not
// 4.
bool PartMatches(std::string_view pattern, std::string_view part) {
  size_t j = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (j < part.size()) ++j;
      continue;
    }
    if (j == part.size() || Upper(p) != Upper(part[j])) return false;
    ++j;
  }
  return j == part.size();
}

// "C:" and the working directory with "\" separators.
std::string DirectoryLine(FileNames& names, const Where& where) {
  std::string cwd;
  if (names.files().WorkingDirectory(&cwd) != 0 || cwd.empty() || cwd.front() != '/') {
    RaiseRuntimeError(RunTimeError::DeviceUnavailable, where);
  }
  std::string line = "C:";
  size_t start = 1;
  // Each segment between "/" separators adds "\" and its shown name; empty segments add nothing.
  // For cwd "/", the line stays "C:" until the check below makes it "C:\".
  while (start <= cwd.size()) {
    size_t end = cwd.find('/', start);
    if (end == std::string::npos) end = cwd.size();
    if (end > start) {
      line += '\\';
      line += names.ShownName(std::string_view(cwd).substr(start, end - start));
    }
    start = end + 1;
  }
  if (line.size() == 2) line += '\\';
  return line;
}

struct Match {
  std::string hostName;  // sort key: the name as stored
  std::string name;      // the name in the program's characters
  bool isDirectory = false;
};

}  // namespace

bool WildcardMatches(std::string_view pattern, std::string_view name) {
  SplitName p = Split(pattern);
  SplitName n = Split(name);
  return PartMatches(p.name, n.name) && PartMatches(p.extension, n.extension);
}

std::string ListingEntry(std::string_view name, bool isDirectory) {
  // "." and ".." stand in the extension's columns.
  bool dots = name == "." || name == "..";
  SplitName n = Split(name);
  std::string entry(dots ? std::string_view() : n.name);
  if (entry.size() < 8) entry.resize(8, ' ');
  std::string extension;
  if (dots) {
    extension = name;
  } else if (!n.extension.empty()) {
    extension = ".";
    extension += n.extension;
  }
  if (extension.size() < 4) extension.resize(4, ' ');
  entry += extension;
  entry += isDirectory ? "<DIR> " : "      ";
  return entry;
}

void ListFiles(Console& console, FileNames& names, std::string_view pattern, const Where& where) {
  CompletedName name = names.CompleteFileName(pattern, true, where);
  std::string filePattern = "*.*";
  // The last part of the completed name becomes the file pattern and is removed, so the remaining
  // parts name the directory to list.
  if (!name.device && !name.endsInDirectory && !name.parts.empty()) {
    filePattern = name.parts.back().text;
    name.parts.pop_back();
    name.endsInDirectory = true;
  }

  // This line shows the working directory, whatever directory is listed, and it is written before
  // any error below is raised.
  console.WriteText(DirectoryLine(names, where));
  console.WriteLineEnd();

  // A device has no directory entries.
  if (name.device) RaiseRuntimeError(RunTimeError::FileNotFound, where);
  HostPath directory = names.FindOnHost(name, false);
  if (directory.error != 0) {
    RaiseRuntimeError(RunTimeErrorOf(directory.error, HostAction::Search), where);
  }
  std::vector<DirectoryEntry> entries;
  if (int e = names.directories().ReadDirectory(directory.directory, &entries); e != 0) {
    RaiseRuntimeError(RunTimeErrorOf(e, HostAction::Search), where);
  }
  // The root of a DOS drive holds no "." and ".." entries.
  if (directory.directory != "/") {
    entries.push_back({".", true});
    entries.push_back({"..", true});
  }

  std::vector<Match> matches;
  for (DirectoryEntry& entry : entries) {
    if (entry.name.empty()) continue;
    // Names that start with "." are hidden, apart from "." and "..".
    if (entry.name.front() == '.' && entry.name != "." && entry.name != "..") continue;
    // What the program's characters cannot show is shown as "?": nothing
    // is left out.
    std::string shown = names.ShownName(entry.name);
    if (!WildcardMatches(filePattern, shown)) continue;
    matches.push_back({std::move(entry.name), std::move(shown), entry.isDirectory});
  }
  if (matches.empty()) RaiseRuntimeError(RunTimeError::FileNotFound, where);
  // Sorted by the stored name's bytes, not the shown name, so "." and ".." come before letters.
  std::sort(matches.begin(), matches.end(),
            [](const Match& a, const Match& b) { return a.hostName < b.hostName; });

  for (const Match& m : matches) {
    console.WriteText(ListingEntry(m.name, m.isDirectory));
    // Breaks the row when one more entry would not fit. At width 80 that comes after the fourth
    // entry: 72 + 18 >= 80.
    if (console.LineUsed() + kEntryWidth >= console.Width()) console.WriteLineEnd();
  }
  console.WriteLineEnd();

  // A failed query shows 0 free bytes, and the count is clamped to INT64_MAX for the signed print.
  uint64_t freeBytes = 0;
  if (names.files().FreeSpace(directory.directory, &freeBytes) != 0) freeBytes = 0;
  console.PrintInteger(static_cast<int64_t>(std::min<uint64_t>(freeBytes, INT64_MAX)),
                       PrintMode::Continue);
  console.WriteText(MessageText(kBytesFree));
}
