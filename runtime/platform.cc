/*
 * Holds the single host pointer, which SetHost installs and Host dereferences.
 */
#include "runtime/platform.h"

namespace {
Platform* currentHost = nullptr;
}  // namespace

// SetHost must run first, because currentHost starts as null.
Platform& Host() { return *currentHost; }

void SetHost(Platform* platform) { currentHost = platform; }
