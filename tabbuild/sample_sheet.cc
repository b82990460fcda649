#include "tabbuild/sample_sheet.h"

#include "runtime/errors.h"

void TabbuildMain() { EndProgram(); }
