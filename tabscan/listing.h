// The worksheet listing: the directory entries that match a wildcard
// pattern, with the free space of the drive.
#pragma once

#include <string>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/frame/where.h"
#include "worksheet/file_name.h"

// Prints the current directory ("C:\..."), the matching entries of the
// pattern's directory, 18 columns each, and the free bytes. A pattern that
// ends in a separator or names only a drive lists every entry. Raises
// run-time error 53 after the directory line when nothing matches; a bad
// pattern raises 64 and an unreadable current directory 68 (at where).
void ListFiles(Console& console, FileNames& names, std::string_view pattern,
               const Where& where = Where::current());

// Whether a name matches a wildcard pattern in the 8.3 way, without the
// length limits: both are split at their last "." into a name part and an
// extension; in each part "*" matches whatever is left of it and "?" one
// character, or nothing once the name's part has ended. Letters match
// either case. "." and ".." have no extension.
bool WildcardMatches(std::string_view pattern, std::string_view name);

// The 18-column entry of a name: the name part padded to 8, "." and the
// extension padded to 4 (4 blanks without an extension), then "<DIR> " or 6
// blanks. Longer parts are shown whole and widen the entry.
std::string ListingEntry(std::string_view name, bool isDirectory);
