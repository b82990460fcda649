/*
 * Turns a program's drive-and-backslash file name into a list of upper-cased path parts, then
 * finds those parts on a host whose names may differ in case. CompleteFileName rejects bad names
 * and spots device names. It drops the single allowed drive letter, starts relative names from the
 * working directory, resolves . and .., and limits the total length. FindOnHost walks the
 * completed parts from the root, trying the typed spelling, then the upper-cased one, then a
 * byte-ordered directory listing. When utf8_ is set, parts are converted between CP437 and UTF-8
 * on their way to and from the host.
 */
#include "worksheet/file_name.h"

#include <climits>
#include <algorithm>
#include <cerrno>

#include "runtime/console/cp437.h"
#include "runtime/frame/program_frame.h"

namespace {

// A name is a device only when one of these words is followed by a colon.
constexpr std::string_view kDevices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                         "LPT1", "LPT2", "LPT3", "PIPE"};

// Only ASCII letters change case; bytes above 127 are left as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Upper(c);
  return result;
}

bool IsDeviceName(std::string_view name) {
  // Only the four letters and the colon are checked; anything after the colon, as in kybd:more, is
  // ignored.
  if (name.size() < 5 || name[4] != ':') return false;
  std::string word = UpperCase(name.substr(0, 4));
  return std::find(std::begin(kDevices), std::end(kDevices), word) != std::end(kDevices);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// Avoids a double slash when the directory is the root.
std::string JoinHost(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// Parts taken from the working directory are already host text; typed parts are converted.
std::string FileNames::HostText(const CompletedName::Part& part) const {
  return part.fromHost ? part.text : ToHostName(part.text);
}

std::string FileNames::ToHostName(std::string_view part) const {
  return utf8_ ? Cp437ToUtf8(part) : std::string(part);
}

// Without utf8_ every host name maps across; with it, an entry that Cp437FromUtf8 rejects is
// skipped by the listing search.
bool FileNames::FromHostName(std::string_view hostName, std::string* part) const {
  if (!utf8_) {
    part->assign(hostName);
    return true;
  }
  return Cp437FromUtf8(hostName, part);
}

std::string FileNames::ShownName(std::string_view hostName) const {
  return utf8_ ? Cp437ShownFromUtf8(hostName) : Cp437Shown(hostName);
}

CompletedName FileNames::CompleteFileName(std::string_view name, bool allowWildcards,
                                          const Where& where) {
  CompletedName result;
  if (name.empty()) RaiseRuntimeError(RunTimeError::BadFileNameOrNumber, where);
  if (IsDeviceName(name)) {
    result.device = true;
    return result;
  }
  std::string_view rest = name;
  // Only C is accepted as a drive letter; c:sub stays relative once the drive is removed.
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'a' && rest[0] <= 'z') || (rest[0] >= 'A' && rest[0] <= 'Z'))) {
    // The host has one drive.
    if (Upper(rest[0]) != 'C') RaiseRuntimeError(RunTimeError::DeviceUnavailable, where);
    rest.remove_prefix(2);
  }
  if (rest.empty() || !IsSeparator(rest.front())) {
    std::string cwd;
    // The working directory must be absolute. Its components become the first parts, marked
    // fromHost and with no typed spelling.
    if (files_.WorkingDirectory(&cwd) != 0 || cwd.empty() || cwd.front() != '/') {
      RaiseRuntimeError(RunTimeError::DeviceUnavailable, where);
    }
    size_t start = 1;
    while (start < cwd.size()) {
      size_t end = cwd.find('/', start);
      if (end == std::string::npos) end = cwd.size();
      // Empty components left by repeated slashes are skipped.
      if (end > start) result.parts.push_back({cwd.substr(start, end - start), true, {}});
      start = end + 1;
    }
  }
  result.endsInDirectory = rest.empty() || IsSeparator(rest.back());
  size_t start = 0;
  // Using <= lets the loop run once more after a trailing separator; that pass yields an empty
  // part, which is skipped.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A .. with nothing left to remove, as in \..\A, is a bad file name.
      if (result.parts.empty()) RaiseRuntimeError(RunTimeError::BadFileName, where);
      result.parts.pop_back();
      continue;
    }
    for (char c : part) {
      if (static_cast<unsigned char>(c) < 32) RaiseRuntimeError(RunTimeError::BadFileName, where);
    }
    // text is upper-cased for matching; typed keeps the spelling to try first on the host.
    result.parts.push_back({UpperCase(part), false, std::string(part)});
  }
  // A name that ended in "." or ".." names a directory too.
  if (!rest.empty()) {
    std::string_view tail = rest.substr(rest.find_last_of("\\/") == std::string_view::npos
                                            ? 0
                                            : rest.find_last_of("\\/") + 1);
    if (tail == "." || tail == "..") result.endsInDirectory = true;
  }
  // Wildcards are checked only in the last part, and only when that part names a file.
  if (!allowWildcards && !result.endsInDirectory && !result.parts.empty()) {
    const std::string& last = result.parts.back().text;
    if (last.find_first_of("*?") != std::string::npos) RaiseRuntimeError(RunTimeError::BadFileName, where);
  }
  size_t length = 0;
  // Each part counts its separator, plus one for the terminating null. Lengths are measured in
  // host form, since UTF-8 may be longer than CP437.
  for (const auto& part : result.parts) length += 1 + HostText(part).size();
  if (length + 1 > PATH_MAX) RaiseRuntimeError(RunTimeError::BadFileName, where);
  return result;
}

HostPath FileNames::FindOnHost(const CompletedName& name, bool withFilePart) {
  HostPath result;
  result.directory = "/";
  size_t directoryParts = name.parts.size();
  // With withFilePart, the last part is looked up on its own and may be missing; a name ending in
  // a separator has only directory parts.
  if (withFilePart && !name.endsInDirectory && directoryParts > 0) --directoryParts;
  // Finds part in result.directory: *found is its host path, and *status
  // what the host says is there. A part found under an exact name was looked
  // at on the way; one found only in the listing is looked at when
  // lookAtListed asks for it, and an error there is the part's error.
  auto find = [&](const CompletedName::Part& part, bool lookAtListed, std::string* found,
                  PathStatus* status) -> int {
    // Exact names first: the part as typed, then the completed part.
    std::string typed;
    if (!part.fromHost && part.typed != part.text) {
      typed = JoinHost(result.directory, ToHostName(part.typed));
    }
    std::string exact = JoinHost(result.directory, HostText(part));
    for (std::string* path : {&typed, &exact}) {
      if (path->empty()) continue;
      // A stat error stops the search; only a Missing result moves on to the next spelling.
      if (int error = files_.StatPath(*path, status); error != 0) return error;
      if (status->kind != PathKind::Missing) {
        *found = std::move(*path);
        return 0;
      }
    }
    // Parts that came from the host are never searched for in a listing.
    if (part.fromHost) {
      *found = std::move(exact);
      return ENOENT;
    }
    std::vector<DirectoryEntry> entries;
    if (int e = directories_.ReadDirectory(result.directory, &entries); e != 0) return e;
    // Sorting by bytes fixes which of several names that differ only in case is chosen: B.wks
    // before b.wks.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    for (const DirectoryEntry& entry : entries) {
      std::string text;
      if (FromHostName(entry.name, &text) && UpperCase(text) == part.text) {
        *found = JoinHost(result.directory, entry.name);
        // Directory parts are examined so their kind can be checked; a file part found in the
        // listing is not.
        return lookAtListed ? files_.StatPath(*found, status) : 0;
      }
    }
    *found = std::move(exact);
    return ENOENT;
  };
  for (size_t i = 0; i < directoryParts; ++i) {
    std::string found;
    PathStatus status;
    if (int e = find(name.parts[i], true, &found, &status); e != 0) {
      result.error = e;
      return result;
    }
    // Every directory part must turn out to be a directory; anything else gives ENOTDIR.
    if (status.kind != PathKind::Directory) {
      result.error = ENOTDIR;
      return result;
    }
    result.directory = std::move(found);
  }
  result.path = result.directory;
  if (directoryParts < name.parts.size()) {
    PathStatus status;
    int e = find(name.parts.back(), false, &result.path, &status);
    // A missing file part is not an error here; exists tells the caller whether to create the file
    // or report it.
    if (e != 0 && e != ENOENT) {
      result.error = e;
      return result;
    }
    result.exists = e == 0;
  } else {
    // With no file part, the path is the last directory, which has already been found.
    result.exists = true;
  }
  return result;
}
