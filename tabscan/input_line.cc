#include "tabscan/input_line.h"

#include <new>

#include "runtime/frame/program_frame.h"
#include "runtime/frame/run_time_error.h"
#include "tabscan/line_editor.h"

bool TakeAnswer(std::string_view text, std::string* answer) {
  size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  if (i < n && text[i] == '"') {
    size_t close = text.find('"', i + 1);
    if (close == std::string_view::npos) {
      answer->assign(text.substr(i + 1));
      return true;
    }
    answer->assign(text.substr(i + 1, close - i - 1));
    i = close + 1;
  } else {
    size_t end = text.find(',', i);
    if (end == std::string_view::npos) end = n;
    size_t last = end;
    while (last > i && text[last - 1] == ' ') --last;
    answer->assign(text.substr(i, last - i));
    i = end;
  }
  while (i < n && text[i] == ' ') ++i;
  return i == n;
}

void InputLine(Console& console, std::string_view prompt, std::string& variable,
               const Where& where) {
  for (;;) {
    // When standard output is not the screen but keys come from the
    // terminal, the prompt, the line ends and the messages show on the
    // screen too, with the typed text after the prompt.
    console.WriteDialogue(prompt);
    LineEditor editor(console);
    editor.EditLine(where);
    console.WriteDialogueLineEnd();
    // A line from standard input that could not be taken whole names no
    // file: a cut or changed name could open another one.
    if (editor.lineRefused) RaiseRuntimeError(RunTimeError::BadFileName, where);

    std::string answer;
    bool accepted = false;
    bool outOfSpace = false;
    // No room for the answer is no error that ends the program here, but a
    // refused answer.
    try {
      accepted = TakeAnswer(editor.Text(), &answer);
    } catch (const std::bad_alloc&) {
      outOfSpace = true;
    }
    if (accepted) {
      variable = std::move(answer);
      return;
    }
    if (outOfSpace) {
      console.WriteDialogueLineEnd();
      console.WriteDialogue(MessageText(RunTimeError::OutOfStringSpace));
    }
    console.WriteDialogueLineEnd();
    console.WriteDialogue(MessageText(kRedoFromStart));
    console.WriteDialogueLineEnd();
  }
}
