// Signal handling of the real host, and the waits that a user break cuts
// short. This is the only state of the programs kept outside any object:
// signal handlers can reach nothing else.
#pragma once

#include <termios.h>

#include "runtime/host/host.h"

// Installs the handlers: SIGINT becomes a pending user break; the signals
// that end a process restore the terminal (NoteTerminal) first and end it
// with 128 + the signal number; SIGPIPE and SIGXFSZ are ignored. SIGTSTP
// restores the terminal, stops the process and, once it is continued, takes
// raw mode again; SIGCONT takes raw mode again too (after a SIGSTOP, which
// cannot be caught); both and SIGWINCH become pending terminal events. A
// signal that the caller left ignored (SIGINT, SIGTSTP and those that end a
// process) stays ignored.
void InstallPosixSignalHandlers();

// The terminal that the handlers restore and take raw mode on again: noted
// when it is opened, forgotten before it is closed (a descriptor that is not
// the noted one is ignored).
void NoteTerminal(int fd);
void ForgetTerminal(int fd);

// Whether a user break is pending; clears it.
bool TakePosixBreak();

// The terminal events since the last call; clears them.
TerminalEvents TakePosixTerminalEvents();

// Waits until fd is readable, a user break is pending, or the timeout
// passes; a wait without a timeout (kWaitForever) also ends when a terminal
// event is pending and fd has nothing. Signals that arrive meanwhile do not
// lengthen the wait. Returns 1, kInterrupted, kTimedOut, or kEndOfInput when
// fd cannot be waited for at all.
int WaitReadable(int fd, int timeoutMs);

// What the handlers must restore on the terminal: the mode that raw mode
// replaced and raw mode itself (while it is in force, nullptrs otherwise),
// and whether anything was drawn.
void NoteRawMode(const termios* saved, const termios* raw);
void NoteTerminalWritten();

// The temporary file that a signal ending the process removes: noted when it
// is created, forgotten once it is renamed or removed (a name that is not the
// noted one is ignored). One at a time; a path too long to keep is not noted.
void NoteTemporaryFile(const char* path);
void ForgetTemporaryFile(const char* path);
