// The console: a PC text screen of W columns and R rows (the text area is
// rows 1..R-1; row R lies below it) and a keyboard, with print items, print
// zones and exact number forms. When standard output is not the console,
// printed characters go to standard output instead of the screen; when
// standard input is not the console, keys are its bytes.
//
// It puts together the screen model (screen.h) and its terminal renderer,
// the standard-output route (output_stream.h), the print items
// (print_items.h) and key input (key_input.h), and chooses the routes once,
// when it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/console/key_input.h"
#include "runtime/console/number_form.h"
#include "runtime/console/output_stream.h"
#include "runtime/console/print_items.h"
#include "runtime/console/screen.h"
#include "runtime/console/terminal_renderer.h"
#include "runtime/host/host.h"

// Told when the screen takes a new size at a wait for a key: BeforeResize
// on the old screen, AfterResize on the new one, before it is drawn anew.
class ResizeListener {
 public:
  virtual void BeforeResize() = 0;
  virtual void AfterResize() = 0;

 protected:
  ~ResizeListener() = default;
};

// Whether the program reads keys from the console in its own flow: line
// input and the pauses do; a program that only writes does not (the key wait
// after an error report reads one all the same).
enum class ReadsKeys : bool { No, Yes };

class Console {
 public:
  // Examines the terminal and the standard handles: the size of the screen,
  // the output and input routes, the locale's characters.
  //
  // The terminal shows the screen when standard output is the terminal, or
  // when keys come from it and the program reads them; otherwise the screen
  // exists in memory only and nothing reaches the terminal. Raw mode is
  // taken at once when keys come from the terminal and the program reads
  // them, otherwise only right before a key or an answer of the terminal is
  // read, so that a run that reads none never changes the terminal's mode.
  explicit Console(const Host& host, ReadsKeys readsKeys = ReadsKeys::Yes);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Print items: the item text (with the fit rule), then the mode ---
  void PrintString(std::string_view text, PrintMode mode) {
    PrintItems([&](auto& print) { print.PrintString(text, mode); });
  }
  void PrintInteger(int64_t value, PrintMode mode) {
    PrintItems([&](auto& print) { print.PrintInteger(value, mode); });
  }
  void PrintReal(double value, PrintMode mode) {
    PrintItems([&](auto& print) { print.PrintReal(value, mode); });
  }

  // A run of print items, such as a record line: items(print) calls the
  // print operations of an ItemPrinter (print_items.h), the same on either
  // route. On the standard-output route, which carries whole listings, the
  // run goes into the output block in one batch, with numbers formatted
  // straight there.
  template <typename Items>
  [[gnu::always_inline]] void PrintItems(Items&& items) {
    if (toScreen_) {
      ItemPrinter<Screen> print(screen_, screen_.Width());
      items(print);
    } else {
      OutputStream::Batch batch(stream_);
      ItemPrinter<OutputStream::Batch> print(batch, streamWidth_);
      items(print);
    }
  }

  // Blanks the screen and puts the cursor on row 1, column 1. Acts on the
  // screen whatever the output route.
  void ClearScreen() { screen_.Clear(); }
  // The row in which the next character will be written on the screen.
  int CursorRow() { return screen_.CursorRow(); }

  // The next key as a string (see KeyInput::Poll); never waits for a key.
  // Nothing when standard input has ended: the caller ends the program.
  std::optional<std::string> PollKey();
  // Blocks until a key may be waiting, or a terminal event is to be taken;
  // false when no key can come any more.
  bool WaitForKeyInput();

  // Takes what happened to the terminal: after a resize the screen takes
  // the new size, and after a resize or a job-control stop the whole screen
  // is drawn anew. Done at every wait for a key, before it is written.
  void TakeTerminalEvents();
  // The one listener told of a new screen size (the line editor while it
  // edits), or nullptr.
  void SetResizeListener(ResizeListener* listener) { resizeListener_ = listener; }

  // --- The character writer on the output route ---
  // Control codes act; no fit rule.
  void WriteText(std::string_view text);
  void WriteLineEnd();
  // Characters already on the current line: cursor column - 1 on the
  // screen, output column - 1 on the standard-output route.
  int LineUsed();

  // The character writer for the dialogue with whoever types at the
  // keyboard (a prompt, its line end, "Redo from start"): on the output
  // route and, when that is not the screen but keys come from the terminal,
  // on the screen too, where the typed text shows.
  void WriteDialogue(std::string_view text);
  void WriteDialogueLineEnd();

  bool OutputIsScreen() const { return toScreen_; }
  bool InputIsKeyboard() const { return keys_.FromKeyboard(); }
  // The line width W of the output route: the screen's, which follows the
  // window, or on the standard-output route the width taken at start.
  int Width() const { return toScreen_ ? screen_.Width() : streamWidth_; }
  int Rows() const { return screen_.Rows(); }

  Screen& screen() { return screen_; }
  KeyInput& keys() { return keys_; }

  // Waits for one key, after writing what is waiting (KeyInput::ReadKey).
  Key ReadKey();

  // The console bell.
  void SoundBell() { screen_.Bell(); }

  // Writes what is waiting: the drawing of the screen and the bytes of the
  // standard-output route. Done before every wait and at the end. Throws
  // OutputFailed (output_stream.h) when standard output refuses the bytes:
  // the console does not end the program itself.
  void Flush();

  // Bytes for standard output at once, after what waits there, past the
  // character writer: the error report (no bytes: only what waits). Returns
  // 0, or the host error with which standard output failed, now or before;
  // never throws.
  int WriteOutputNow(std::string_view bytes) { return stream_.WriteNow(bytes); }

  // Shows the cursor with its default shape and removes the function-key
  // label line: the screen as the program found it. Then draws what is
  // waiting and gives the terminal its mode back. What waits for standard
  // output is not written here: the end of a program writes it first, so
  // that a failure is known before the report.
  void Restore();

 private:
  std::optional<ScreenPosition> StartPosition();
  void Draw();

  Terminal& terminal_;
  bool terminalShows_;  // a real terminal shows the screen
  bool toScreen_;       // output route: the screen, or standard output
  int streamWidth_ = 80;  // W of the standard-output route
  TerminalRenderer renderer_;
  Screen screen_;
  OutputStream stream_;
  KeyInput keys_;
  ResizeListener* resizeListener_ = nullptr;
};
