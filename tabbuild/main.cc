#include "runtime/errors.h"
#include "runtime/posix_platform.h"
#include "tabbuild/sample_sheet.h"

int main() {
  PosixPlatform platform;
  StartProgram(platform, "TABBUILD");
  TabbuildMain();
}
