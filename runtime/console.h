// The console: a PC text screen of W columns and R rows (the text area is
// rows 1..R-1; row R lies below it) and a keyboard, with print items, print
// zones and exact number forms. When standard output is not the console,
// printed characters go to standard output instead of the screen; when
// standard input is not the console, keys are its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/keys.h"
#include "runtime/terminal.h"

class Platform;

enum class PrintMode { Continue, NextZone, EndLine };

// Print items: the item text (with the fit rule), then the mode.
void PrintString(std::string_view text, PrintMode mode);
void PrintInteger(int64_t value, PrintMode mode);
void PrintReal(double value, PrintMode mode);

// Blanks the screen (row R too, or draws the function-key label line there
// while it is on) and puts the cursor on row 1, column 1. Acts on the screen
// whatever the output route.
void ClearScreen();

// The row in which the next character will be written on the screen.
int CursorRow();

// The next key as a string: empty when none is waiting, one character code,
// or 0 followed by a PC scan code for an extended key. Never waits for a
// key. On the standard-input route it is the next byte; when standard input
// has ended, the program ends normally.
std::string PollKey();

// Blocks until a key may be waiting, so that a loop on PollKey does not
// spin. Returns at once on the standard-input route.
void WaitForKeyInput();

// --- Set-up and routes ---

// Examines the host's console and standard handles; called by StartProgram.
void StartConsole(Platform& host);
bool OutputIsScreen();
bool InputIsKeyboard();
int ScreenWidth();
int ScreenRows();

// --- The character writer on the output route ---

// Writes the characters through the character writer: control codes act,
// no fit rule.
void WriteText(std::string_view text);
void WriteLineEnd();
// Characters already on the current line: cursor column - 1 on the screen,
// output column - 1 on the standard-output route.
int LineUsed();

// --- The screen itself, whatever the output route ---

struct ScreenPosition {
  int row;
  int column;  // width + 1 is the pending wrap state
};
ScreenPosition ScreenCursor();
void SetScreenCursor(ScreenPosition position);
// The character writer on the screen.
void ScreenWriteText(std::string_view text);
void ScreenLineEnd();
// Puts characters into cells of one row from column on, showing every code
// as its glyph; the cursor does not move.
void ScreenPutCells(int row, int column, std::string_view cells);
uint8_t ScreenCell(int row, int column);
// The text of one screen row, trailing blanks removed.
std::string ScreenRowText(int row);
// How many times the text area has scrolled since start.
long ScreenScrollCount();
// Whether the program has drawn anything on the screen.
bool ScreenWritten();

void SetCursorShape(CursorShape shape);
// The console bell (BEL on the terminal).
void SoundBell();

// The function-key label line on row R: numbers of the first W/8 keys.
void SetFunctionKeyLine(bool on);
bool FunctionKeyLineOn();

// Writes what is waiting: the drawing of the screen and the bytes of the
// standard-output route. Done before every wait and at the end.
void FlushConsole();

// Shows the cursor with its default shape and removes the function-key
// label line: the screen as the program found it.
void RestoreScreen();

// --- Keys for the line editor and the key wait ---

// Waits for one key on the input route. Gives Key::Kind::Break when a user
// break arrives and Key::Kind::EndOfInput when the input has ended.
Key ReadKey();
// Whether a key is waiting, without waiting for one.
bool KeyWaiting();
// Drops every key typed so far.
void DiscardTypeAhead();
