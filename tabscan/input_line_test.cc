#include "tabscan/input_line.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "runtime/console/console.h"
#include "tests/program_test.h"

// Allocation failure on demand: the next allocation of exactly this many
// bytes throws std::bad_alloc. 0 when none is to fail. Every form of
// operator new and delete is replaced, so that they all pair malloc with free.
static size_t FailAllocationOfSize = 0;

static void* Allocate(std::size_t size) {
  if (FailAllocationOfSize != 0 && size == FailAllocationOfSize) {
    FailAllocationOfSize = 0;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

static void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

struct AnswerCase {
  const char* name;
  std::string text;
  bool accepted;
  std::string answer;
};
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class TakeAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TakeAnswerTest, FollowsTheAnswerRules) {
  const AnswerCase& c = GetParam();
  std::string answer = "old";
  EXPECT_EQ(c.accepted, TakeAnswer(c.text, &answer));
  if (c.accepted) {
    EXPECT_EQ(c.answer, answer);
  }
}

const AnswerCase kAnswerCases[] = {
    {"Empty", "", true, ""},
    {"BlanksOnly", "    ", true, ""},
    {"BlanksAroundAreDropped", "  sheet.wk1  ", true, "sheet.wk1"},
    {"InnerBlanksStay", " my sheet ", true, "my sheet"},
    {"CommaIsRefused", "A,B", false, ""},
    {"CommaAfterBlanksIsRefused", "A ,", false, ""},
    {"LoneCommaIsRefused", ",", false, ""},
    {"QuotedCommaIsTaken", "\"A,B\"", true, "A,B"},
    {"QuotedBlanksStay", "  \" A B \"  ", true, " A B "},
    {"TextAfterTheClosingQuoteIsRefused", "\"A\"B", false, ""},
    {"QuoteWithoutItsPartnerTakesTheRest", "\"A,B  ", true, "A,B  "},
    {"EmptyQuotes", "\"\"", true, ""},
    {"InnerQuoteIsOrdinary", "A\"B\"", true, "A\"B\""},
    {"CaseIsKept", "Sheet.Wk1", true, "Sheet.Wk1"},
};

INSTANTIATE_TEST_SUITE_P(InputLine, TakeAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& p) { return std::string(p.param.name); });

const std::string kPrompt = "Enter name of Lotus file to read: ";

class InputLineTest : public ProgramTest {
 protected:
  // Starts the program with the routes set up, then clears the screen.
  void StartProgram() {
    Start();
    console().ClearScreen();
  }
  // One InputLine call; returns the exit status, -1 when it returned.
  int Ask(std::string* answer, std::string_view prompt = kPrompt) {
    return Run([&] { InputLine(console(), prompt, *answer); });
  }
  // A fresh program whose standard input holds bytes.
  void StartWithInput(std::string_view bytes) {
    RenewHost();
    host.streams.inputIsTerminal = false;
    host.streams.FeedInput(bytes);
    StartProgram();
  }
  // The bells that reached the terminal.
  int Bells() {
    console().Flush();
    const std::string& out = host.terminal.output;
    return static_cast<int>(std::count(out.begin(), out.end(), '\a'));
  }
};

TEST_F(InputLineTest, RefusedAnswerGivesRedoFromStartAndAsksAgain) {
  StartProgram();
  host.terminal.TypeKeys("A,B\r\"A,B\"\r");
  std::string answer = "old";
  EXPECT_EQ(-1, Ask(&answer));
  EXPECT_EQ("A,B", answer);
  EXPECT_EQ(kPrompt + "A,B\n\nRedo from start\n" + kPrompt + "\"A,B\"", ScreenText(4));
  EXPECT_EQ(5, screen().Cursor().row);
  EXPECT_EQ(1, screen().Cursor().column);
}

TEST_F(InputLineTest, EmptyAnswerReplacesTheVariable) {
  StartProgram();
  host.terminal.TypeKeys("   \r");
  std::string answer = "old";
  EXPECT_EQ(-1, Ask(&answer));
  EXPECT_EQ("", answer);
  EXPECT_EQ(kPrompt, screen().RowText(1) + " ");
}

TEST_F(InputLineTest, OutOfStringSpaceGivesRedoFromStart) {
  StartProgram();
  // The answer of 173 characters needs 174 bytes; that allocation fails once.
  host.terminal.TypeKeys(std::string(173, 'x') + "\rok\r");
  FailAllocationOfSize = 174;
  std::string answer;
  EXPECT_EQ(-1, Ask(&answer, "? "));
  EXPECT_EQ(0u, FailAllocationOfSize);
  EXPECT_EQ("ok", answer);
  EXPECT_EQ("? " + std::string(78, 'x'), screen().RowText(1));
  EXPECT_EQ(std::string(15, 'x'), screen().RowText(3));
  EXPECT_EQ("", screen().RowText(4));
  EXPECT_EQ("Out of string space", screen().RowText(5));
  EXPECT_EQ("Redo from start", screen().RowText(6));
  EXPECT_EQ("? ok", screen().RowText(7));
}

TEST_F(InputLineTest, RedirectedOutputGetsThePromptAndTheScreenMovesOn) {
  host.streams.outputIsTerminal = false;
  StartProgram();
  host.terminal.TypeKeys("a,b\rabc\r");
  std::string answer;
  EXPECT_EQ(-1, Ask(&answer, "Name: "));
  EXPECT_EQ("abc", answer);
  EXPECT_EQ("Name: \r\n\r\nRedo from start\r\nName: \r\n", host.streams.output);
  // The dialogue shows on the screen as well, with the typed text after the
  // prompt, so whoever types sees what they answer; the screen moved on by a
  // line end.
  EXPECT_EQ("Name: a,b\n\nRedo from start\nName: abc\n", ScreenText(5));
  EXPECT_EQ(5, screen().Cursor().row);
  EXPECT_EQ(1, screen().Cursor().column);
}

TEST_F(InputLineTest, StandardInputLinesEndWithCrLfCrOrLf) {
  host.streams.inputIsTerminal = false;
  StartProgram();
  // A CR LF line, an LF line, Esc erasing, DEL as a plain character, a CR line.
  host.streams.FeedInput("  sheet.wk1  \r\n\"A,B\"\nx\x1by\r\na\x7f\r");
  std::string answers[4];
  for (std::string& answer : answers) EXPECT_EQ(-1, Ask(&answer, "? "));
  EXPECT_EQ("sheet.wk1", answers[0]);
  EXPECT_EQ("A,B", answers[1]);
  EXPECT_EQ("y", answers[2]);
  EXPECT_EQ("a\x7f", answers[3]);
  EXPECT_EQ("?   sheet.wk1\n? \"A,B\"\n? y\n? a\x7f", ScreenText(4));
}

// A CR LF line end is one: its LF is taken with the line, so no key poll
// after it gets the LF; any other byte after the CR stays for the poll. An
// LF that comes too late for the CR is passed over by the next line.
TEST_F(InputLineTest, CrLfLineEndTakesItsLineFeedWithIt) {
  const struct {
    std::string input;
    std::string polled;
  } cases[] = {{"a\r\nk", "k"}, {"a\rk", "k"}, {"a\r\n\r\n", "\r"}, {"a\nk", "k"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    StartWithInput(c.input);
    std::string answer;
    EXPECT_EQ(-1, Ask(&answer, "? "));
    EXPECT_EQ("a", answer);
    EXPECT_EQ(c.polled, console().PollKey().value_or("(ended)"));
  }
  StartWithInput("a\r");
  for (int b : {kTimedOut, int{'\n'}, int{'b'}, int{'\n'}}) host.streams.input.push_back(b);
  std::string answers[2];
  for (std::string& answer : answers) EXPECT_EQ(-1, Ask(&answer, "? "));
  EXPECT_EQ("a", answers[0]);
  EXPECT_EQ("b", answers[1]);
}

// Names piped in a UTF-8 locale are decoded like typed keys, into code
// page 437; 255 characters still fit.
TEST_F(InputLineTest, StandardInputIsDecodedFromUtf8) {
  StartWithInput("\xc3\x9c" "bersicht.wks\n" + std::string(254, 'a') + "\xc3\xa9\n");
  std::string answers[2];
  for (std::string& answer : answers) EXPECT_EQ(-1, Ask(&answer, "? "));
  EXPECT_EQ("\x9a" "bersicht.wks", answers[0]);
  EXPECT_EQ(std::string(254, 'a') + "\x82", answers[1]);
  EXPECT_EQ(0, Bells());
}

// A line of standard input that cannot be taken whole is refused with
// error 64 at its line end: no cut or changed name is taken in its place,
// whatever follows, and the bell sounds once.
TEST_F(InputLineTest, StandardInputLineThatCannotBeTakenWholeIsError64) {
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"256 characters", std::string(256, 'a') + "\n"},
      {"20,000 characters", std::string(20000, 'a') + "\r\n"},
      {"too long, then shortened", std::string(300, 'a') + std::string(100, '\b') + "\n"},
      {"a character the code page lacks", "\xe2\x82\xacuro.wks\n"},
      {"a malformed character before the line end", "abc\xc3\n"},
      {"the pictures of control codes", "a\xe2\x99\xa5" "b\xe2\x99\xaa\xe2\x97\x98\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithInput(c.input);
    std::string answer = "old";
    EXPECT_EQ(64, Ask(&answer, "? "));
    EXPECT_EQ("old", answer);
    EXPECT_NE(std::string::npos,
              ScreenText().find("\nBad file name in module TABSCAN  at address "))
        << ScreenText();
    EXPECT_EQ(1, Bells());
  }
}

TEST_F(InputLineTest, StandardInputEndingBeforeTheLineEndIsError62) {
  host.streams.inputIsTerminal = false;
  StartProgram();
  host.streams.FeedInput("abc");
  std::string answer;
  EXPECT_EQ(62, Ask(&answer, "? "));
  EXPECT_EQ("? abc", screen().RowText(1));
  std::string screen = ScreenText();
  EXPECT_NE(std::string::npos,
            screen.find("\nInput past end of file in module TABSCAN  at address "))
      << screen;
  // Standard input is no console: no key wait.
  EXPECT_EQ(std::string::npos, screen.find("Hit any key")) << screen;
}

}  // namespace
