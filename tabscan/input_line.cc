#include "tabscan/input_line.h"

#include <new>

#include "runtime/console.h"
#include "runtime/errors.h"
#include "tabscan/line_editor.h"

namespace {

constexpr int kOutOfStringSpace = 14;

// While the answer is taken, a failed allocation is no run-time error that
// ends the program but a refused answer: the handler that raises error 14 is
// set aside, so that the allocation throws instead.
class NewHandlerSetAside {
 public:
  NewHandlerSetAside() : saved_(std::set_new_handler(nullptr)) {}
  ~NewHandlerSetAside() { std::set_new_handler(saved_); }
  NewHandlerSetAside(const NewHandlerSetAside&) = delete;
  NewHandlerSetAside& operator=(const NewHandlerSetAside&) = delete;

 private:
  std::new_handler saved_;
};

}  // namespace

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

void InputLine(std::string_view prompt, std::string& variable, const Where& where) {
  for (;;) {
    WriteText(prompt);
    LineEditor editor;
    StartLineEditor(editor);
    EditLine(editor, where);
    WriteLineEnd();
    // The typed text was shown on the screen; when the line ends went to
    // standard output, the screen moves on too.
    if (!OutputIsScreen() && InputIsKeyboard()) ScreenLineEnd();

    std::string answer;
    bool accepted = false;
    bool outOfSpace = false;
    {
      NewHandlerSetAside guard;
      try {
        accepted = TakeAnswer(editor.Text(), &answer);
      } catch (const std::bad_alloc&) {
        outOfSpace = true;
      }
    }
    if (accepted) {
      variable = std::move(answer);
      return;
    }
    if (outOfSpace) {
      WriteLineEnd();
      WriteText(MessageText(kOutOfStringSpace));
    }
    WriteLineEnd();
    WriteText(MessageText(kRedoFromStart));
    WriteLineEnd();
  }
}
