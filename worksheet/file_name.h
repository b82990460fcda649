// File names in the DOS conventions of the programs, and how they reach the
// host: one drive C: whose root is "/", "\" and "/" as separators, names
// upper-cased and found on the host case-insensitively, where the name as
// typed does not exist exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/frame/where.h"
#include "runtime/host/host.h"

struct CompletedName {
  // A device name such as "KYBD:" or "LPT1:": nothing else is filled in.
  bool device = false;
  // The directory parts and the file name, from the root. Parts that came
  // from the working directory are host names as they are; the others are
  // code page 437 bytes, upper-cased, with the part as it was typed beside.
  struct Part {
    std::string text;
    bool fromHost = false;
    std::string typed;  // before upper-casing; empty for a part from the host
  };
  std::vector<Part> parts;
  // The name ended in a separator or named only a drive: it has no file part.
  bool endsInDirectory = false;
};

struct HostPath {
  // 0 when every directory part exists; otherwise ENOENT or ENOTDIR for a
  // missing directory part, or the host's error.
  int error = 0;
  // The host path of the directory parts (at least "/").
  std::string directory;
  // The host path of the whole name. When the file part is missing it
  // carries the completed name's case.
  std::string path;
  // Whether the file part exists on the host.
  bool exists = false;
};

// The host path of name in directory (a host path, "/" for the root).
std::string JoinHost(const std::string& directory, const std::string& name);

// Where names meet the host: its working directory, its directory search
// and the character set of its names.
class FileNames {
 public:
  // utf8: host names are UTF-8; otherwise they are the program's bytes.
  FileNames(FileSystem& files, DirectorySearch& directories, bool utf8)
      : files_(files), directories_(directories), utf8_(utf8) {}

  FileSystem& files() { return files_; }
  DirectorySearch& directories() { return directories_; }

  // Checks and completes a name: empty 52; another drive than C: or an
  // unreadable working directory 68; a character below 32, ".." above the
  // root, a "*" or "?" in the last part (unless wildcards are allowed), or a
  // completed path too long for the host 64. Raises the run-time error.
  CompletedName CompleteFileName(std::string_view name, bool allowWildcards, const Where& where);

  // Finds a completed name on the host, one part at a time: the part as
  // typed wins where it exists exactly, then the completed (upper-case) part
  // exactly, otherwise the first case-insensitive match in byte order. With
  // withFilePart false, only the directory parts are resolved.
  HostPath FindOnHost(const CompletedName& name, bool withFilePart = true);

  // A name part (code page 437) in the host's character set and back; false
  // when the host name has no code page 437 form.
  std::string ToHostName(std::string_view part) const;
  bool FromHostName(std::string_view hostName, std::string* part) const;
  // A host name as a listing shows it, in code page 437: what the code page
  // lacks, and control characters, show as "?" (Cp437ShownFromUtf8).
  std::string ShownName(std::string_view hostName) const;
  // A completed part as the host names it: a part from the host as it is,
  // any other in the host's character set.
  std::string HostText(const CompletedName::Part& part) const;

 private:
  FileSystem& files_;
  DirectorySearch& directories_;
  bool utf8_;
};
