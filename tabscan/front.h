// The front of the dump program: the file-name prompt, then the dump.
#pragma once

// The program's own flow: clears the screen, asks for a file name (listing
// the worksheet files after an empty answer), dumps the file and ends.
[[noreturn]] void TabscanFront();
