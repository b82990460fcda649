/*
 * Turns an errno value into a run-time error, and the same value can give a different error
 * depending on what the program was doing. Writing to standard output only tells a full disk apart
 * from every other failure. For other actions, a missing path and a full disk are split by action.
 */
#include "runtime/frame/host_error.h"

#include <cerrno>

RunTimeError RunTimeErrorOf(int hostError, HostAction action) {
  if (action == HostAction::Output) {
    switch (hostError) {
      case ENOSPC:
      case EDQUOT:
      case EFBIG: return RunTimeError::DiskFull;
      default: return RunTimeError::DeviceIoError;
    }
  }
  // For example, ENOSPC gives DiskFull on Transfer, PathFileAccessError on Search, and
  // TooManyFiles on both Open and Create.
  switch (hostError) {
    case ENOENT:
    case ENOTDIR:
      switch (action) {
        case HostAction::Search: return RunTimeError::FileNotFound;
        case HostAction::Transfer: return RunTimeError::PathFileAccessError;
        default: return RunTimeError::PathNotFound;
      }
    case ENAMETOOLONG: return RunTimeError::BadFileName;
    case ETXTBSY:
    case EAGAIN:
    case EROFS: return RunTimeError::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      switch (action) {
        case HostAction::Transfer: return RunTimeError::DiskFull;
        case HostAction::Search: return RunTimeError::PathFileAccessError;
        default: return RunTimeError::TooManyFiles;
      }
    case EIO: return RunTimeError::DeviceIoError;
    case ENXIO:
    case ENODEV: return RunTimeError::DeviceUnavailable;
    default: return RunTimeError::PathFileAccessError;
  }
}
