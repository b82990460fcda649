// The dump of one worksheet file: one line per record, from the first
// record to the first EOF record, a pause after each screenful, and the
// number of records processed.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/where.h"

// Opens the named file for reading and walks it. Returns after the summary,
// or after "NOT a Lotus File !" for a BOF record of an unknown version.
void DumpWorksheet(std::string_view fileName);

// Reads a cell header from the worksheet's channel: the format byte
// (0..255), then the column, then the row. The argument order differs from
// the file order.
void ReadCellHeader(int& format, int16_t& row, int16_t& column,
                    const Where& where = Where::current());
