// The one map from host errors (errno values) to run-time errors.
#pragma once

#include "runtime/frame/run_time_error.h"

// What the program was doing when the host refused.
enum class HostAction {
  Open,      // opening a named file
  Create,    // creating a missing file
  Transfer,  // reading, writing or closing an open file
  Search,    // searching a directory
  Output,    // writing to a redirected standard output
};

// A missing path part is 76 on an open, 53 in a directory search and 75 on
// an open file; a full disk is 67 when a file cannot be created and 61 when
// a write does not fit; the other errors mean the same whatever the action.
// On standard output a full disk (or quota, or file size limit) is 61 and
// every other failure 57; a reader that has gone (EPIPE) is no run-time
// error but a quiet end (see ProgramFrame).
RunTimeError RunTimeErrorOf(int hostError, HostAction action);
