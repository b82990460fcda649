#include "runtime/errors.h"
#include "runtime/posix_platform.h"
#include "tabscan/front.h"

int main() {
  PosixPlatform platform;
  StartProgram(platform, "TABSCAN ");
  TabscanFront();
}
