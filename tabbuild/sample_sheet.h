// The main flow of TABBUILD: writes the sample sheet TABSHEET.WKS into the
// working directory (BOF, six rows of six cells with the column widths of
// the first row, EOF), puts it in place of an earlier TABSHEET.WKS and ends
// the program.
#pragma once

#include <cstdint>

#include "worksheet/channel.h"

// The name of the sample sheet, in the working directory.
inline constexpr char kSampleSheetName[] = "TABSHEET.WKS";

// The version word of the BOF record that TABBUILD writes.
inline constexpr int16_t kSampleSheetVersion = 1028;

// Runs the main flow. Never returns: it ends with the normal end, or with the
// run-time error of the operation that failed.
[[noreturn]] void TabbuildMain(ChannelList& channels);
