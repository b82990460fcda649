// Line input: a prompt, one line edited on the screen, and the answer taken
// from it by the rules of a one-item string input.
#pragma once

#include <string>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/frame/where.h"

// Writes the prompt at the cursor through the character writer (nothing is
// added to it), reads one edited line and stores the answer in variable.
// A refused answer prints "Redo from start" and asks again. Ends the program
// on a user break, with run-time error 62 (raised at where) when standard
// input ends before the line is complete, and with run-time error 64 (at
// where) when a line from standard input cannot be taken whole: longer than
// 255 characters, or with a character that code page 437 lacks.
void InputLine(Console& console, std::string_view prompt, std::string& variable,
               const Where& where = Where::current());

// Takes the answer from the whole edited text: leading blanks are skipped; a
// double quote starts a quoted answer that runs to the next double quote or
// the end of the text; otherwise the answer runs to the first comma or the
// end, without its trailing blanks. Only blanks may follow the answer.
// Returns false, leaving *answer unspecified, when the text is refused.
bool TakeAnswer(std::string_view text, std::string* answer);
