/*
 * Turns a message key into its text: run-time error numbers are stored as 0x1000 plus the number,
 * other keys as they stand, and a key that matches no entry gets the Unprintable error text.
 */
#include "runtime/frame/run_time_error.h"

namespace {

struct Message {
  uint16_t key;
  std::string_view text;
};

// Looked up from the start; the first entry with the key wins. 0xFFFF ends
// the list.
constexpr Message kMessages[] = {
    {kRedoFromStart, "Redo from start"},
    {kBytesFree, "Bytes free\r"},
    {kHitAnyKey, "Hit any key to return to system"},
    {kIn, " in "},
    {kModule, "module "},
    {kAtAddress, " at address "},
    {kUserBreak, "*Break*"},
    {kStringSpaceCorrupt, "String space corrupt"},
    {kOutOfStackSpace, "Out of stack space"},
    {kSystemLevel, "Requires DOS 2.10 or later"},
    {0x9802, "Out of memory"},
#define TAB_ERROR_MESSAGE(number, name, text) {0x1000 + (number), text},
    TAB_RUN_TIME_ERRORS(TAB_ERROR_MESSAGE)
#undef TAB_ERROR_MESSAGE
    {0xFFFF, ""},
};

constexpr uint16_t kUnprintable = 0x1000 + ErrorNumber(RunTimeError::UnprintableError);

}  // namespace

std::string_view MessageText(uint16_t key) {
  // A key below 0x100 is a bare error number, so 53 is looked up as 0x1035.
  if (key < 0x100) key = static_cast<uint16_t>(0x1000 + key);
  for (const Message& m : kMessages) {
    if (m.key == 0xFFFF) break;
    if (m.key == key) return m.text;
  }
  // No entry matched, so look up the Unprintable error key instead.
  return MessageText(kUnprintable);
}
