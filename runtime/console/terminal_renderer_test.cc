#include "runtime/console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// What the first drawing of a run starts with: default colours and the
// hidden cursor.
constexpr char kFirstDraw[] = "\x1b[0m\x1b[?25l";

TEST(TerminalRendererTest, FirstDrawHidesTheCursorAndPutsGlyphs) {
  TerminalRenderer r;
  r.Start(80, 25, true);
  EXPECT_FALSE(r.Drawn());
  r.Put(3, 5, "A\x1b[2J\x01\xb0");
  EXPECT_TRUE(r.Drawn());
  // ESC shows as U+2190, 1 as U+263A, 176 as U+2591.
  EXPECT_EQ(r.TakeOutput(3, 12),
            std::string(kFirstDraw) + "\x1b[3;5HA\xe2\x86\x90[2J\xe2\x98\xba\xe2\x96\x91");
  EXPECT_EQ(r.TakeOutput(3, 12), "");
}

TEST(TerminalRendererTest, OutsideUtf8OnlyPrintableAsciiShows) {
  TerminalRenderer r;
  r.Start(80, 25, false);
  r.Put(1, 1, std::string("a\0\x1b\x7f~\x80\xff", 7));
  EXPECT_EQ(r.TakeOutput(1, 8), std::string(kFirstDraw) + "\x1b[1;1Ha???~??");
}

TEST(TerminalRendererTest, ScrollsAreBatchedInOneRegion) {
  TerminalRenderer r;
  r.Start(80, 25, true);
  r.Put(1, 1, "A");
  r.ScrollUp(24);
  r.ScrollUp(24);
  r.ScrollUp(24);
  r.Put(24, 1, "B");
  EXPECT_EQ(r.TakeOutput(24, 2), std::string(kFirstDraw) +
                                     "\x1b[1;1HA"
                                     "\x1b[1;24r\x1b[24;1H\n\n\n\x1b[r"
                                     "\x1b[24;1HB");
  // Scrolls alone are written when the console flushes.
  r.ScrollUp(24);
  EXPECT_EQ(r.TakeOutput(24, 1), "\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1H");
}

TEST(TerminalRendererTest, ClearingTheScreenDropsPendingScrolls) {
  TerminalRenderer r;
  r.Start(80, 25, true);
  r.ScrollUp(24);
  r.ClearAll();
  EXPECT_EQ(r.TakeOutput(1, 1), std::string(kFirstDraw) + "\x1b[H\x1b[2J");
}

TEST(TerminalRendererTest, ATextAreaOfOneRowIsBlankedInsteadOfScrolled) {
  // A scrolling region needs two rows; a line feed would move into row 2.
  TerminalRenderer r;
  r.Start(10, 2, true);
  r.Put(1, 1, "A");
  r.ScrollUp(1);
  std::string out = r.TakeOutput(1, 1);
  EXPECT_EQ(out.find('\n'), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[1;1r"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[2K"), std::string::npos) << out;
}

TEST(TerminalRendererTest, CursorPlacementAfterTheLastColumn) {
  TerminalRenderer r;
  r.Start(10, 5, true);
  r.Put(2, 1, "0123456789");
  // The terminal's own wrap state is never relied on: the cursor is placed
  // again, on column W for the pending wrap state.
  EXPECT_EQ(r.TakeOutput(2, 11), std::string(kFirstDraw) + "\x1b[2;1H0123456789\x1b[2;10H");
}

TEST(TerminalRendererTest, CursorShapesAndTheEnd) {
  TerminalRenderer r;
  r.Start(80, 25, true);
  r.SetCursorShape(CursorShape::Underline);
  r.SetCursorShape(CursorShape::Block);
  r.SetCursorShape(CursorShape::Hidden);
  r.End();
  EXPECT_EQ(r.TakeOutput(1, 1), std::string(kFirstDraw) +
                                    "\x1b[4 q\x1b[?25h\x1b[2 q\x1b[?25h\x1b[?25l"
                                    "\x1b[0 q\x1b[?25h\x1b[1;1H");
}

TEST(TerminalRendererTest, NothingDrawnMeansNothingToRestoreOrPlace) {
  TerminalRenderer r;
  r.Start(80, 25, true);
  r.End();
  EXPECT_EQ(r.TakeOutput(5, 5), "");
  // A bell alone leaves the terminal's cursor where it is.
  r.Bell();
  EXPECT_EQ(r.TakeOutput(5, 5), "\a");
}

TEST(TerminalRendererTest, ClearRowsErasesEachRow) {
  TerminalRenderer r;
  r.Start(80, 25, true);
  r.ClearRows(24, 25);
  EXPECT_EQ(r.TakeOutput(1, 1),
            std::string(kFirstDraw) + "\x1b[24;1H\x1b[2K\x1b[25;1H\x1b[2K\x1b[1;1H");
}

TEST(TerminalRendererTest, RedrawReplacesWhatWasCollectedForTheOldWindow) {
  TerminalRenderer r;
  r.Start(80, 25, true);
  r.Put(1, 1, "A");
  r.TakeOutput(1, 2);
  r.SetCursorShape(CursorShape::Block);
  r.Put(24, 70, "old");
  r.ScrollUp(24);
  r.Resize(10, 3);
  r.Redraw([](int row) { return row == 2 ? std::string_view("xy") : std::string_view(); });
  EXPECT_EQ(r.TakeOutput(2, 3),
            "\x1b[0m\x1b[?25l\x1b[r\x1b[H\x1b[2J\x1b[2;1Hxy\x1b[2 q\x1b[?25h");

  // Before anything was drawn there is nothing to draw again.
  TerminalRenderer fresh;
  fresh.Start(80, 25, true);
  fresh.Redraw([](int) { return std::string_view("x"); });
  EXPECT_EQ(fresh.TakeOutput(1, 1), "");
}

// A renderer on a terminal without cursor addressing, and everything it
// printed when the console flushed.
struct Teletype {
  TerminalRenderer r;
  std::string printed;
  void Take(int row, int column) { printed += r.TakeOutput(row, column); }
};

// Such a terminal gets text, CR LF, backspaces and the bell only, in the
// order a teletype prints them.
TEST(TerminalRendererTest, ATeletypeGetsTextLineEndsAndBackspacesOnly) {
  const struct {
    const char* name;
    int width;
    int rows;
    std::function<void(Teletype&)> draw;
    std::string printed;
  } cases[] = {
      {"rows in order", 80, 25,
       [](Teletype& t) {
         t.r.Put(1, 1, "ab");
         t.r.Put(2, 1, "cd");
         t.r.Put(5, 3, "e");
         t.Take(5, 4);
       },
       "ab\r\ncd\r\n\r\n\r\n  e"},
      {"the head follows the cursor down and along its row", 80, 25,
       [](Teletype& t) {
         t.r.Put(1, 1, "Name: abc");
         t.Take(1, 10);
         t.r.Put(1, 9, " ");  // c deleted
         t.Take(1, 9);
         t.r.Put(1, 9, "d");
         t.Take(2, 1);
       },
       "Name: abc\b \bd\r\n"},
      {"CR and the row retyped when that is shorter", 80, 25,
       [](Teletype& t) {
         t.r.Put(1, 1, "abcdef");
         t.r.Put(1, 2, "X");
         t.Take(1, 3);
       },
       "abcdef\raX"},
      {"back from after the last column", 10, 5,
       [](Teletype& t) {
         t.r.Put(1, 1, "0123456789");
         t.r.Put(1, 10, "x");
         t.Take(1, 11);
       },
       "0123456789\r012345678x"},
      {"a row above is printed again on a new line", 80, 25,
       [](Teletype& t) {
         t.r.Put(1, 1, "abc");
         t.r.Put(2, 1, "def");
         t.r.Put(1, 2, "X");
         t.Take(1, 4);
         t.r.Put(3, 1, "g");
         t.Take(3, 2);
       },
       "abc\r\ndef\r\naXc\r\ndef\r\ng"},
      {"a cursor above stays out of reach", 80, 25,
       [](Teletype& t) {
         t.r.Put(1, 1, "abc");
         t.r.Put(2, 1, "def");
         t.Take(1, 1);
       },
       "abc\r\ndef"},
      {"scrolling moves the rows up under the head", 80, 3,
       [](Teletype& t) {
         t.r.Put(2, 1, "a");
         t.r.ScrollUp(2);
         t.r.Put(2, 1, "b");
         t.r.ScrollUp(2);
         t.r.ScrollUp(2);
         t.r.Put(1, 1, "c");
         t.Take(1, 2);
       },
       "a\r\nb\r\nc"},
      {"clearing starts a fresh line once", 80, 25,
       [](Teletype& t) {
         t.r.Put(3, 1, "a");
         t.r.ClearAll();
         t.r.Put(1, 1, "b");
         t.Take(2, 1);
         t.r.ClearRows(1, 24);
         t.r.Put(1, 1, "c");
         t.Take(1, 2);
       },
       "a\r\nb\r\nc"},
      {"row R, cursor shapes and the end draw nothing", 80, 25,
       [](Teletype& t) {
         t.r.ScrollUp(24);
         t.r.Put(25, 1, "1       2");
         t.r.SetCursorShape(CursorShape::Block);
         t.r.ClearRows(25, 25);
         t.r.End();
         t.Take(24, 1);
       },
       ""},
      {"the bell", 80, 25, [](Teletype& t) { t.r.Bell(); t.Take(1, 1); }, "\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Teletype t;
    t.r.Start(c.width, c.rows, true, /*addressesCursor=*/false);
    c.draw(t);
    EXPECT_EQ(c.printed, t.printed);
  }
}

// A window that changes its size under a teletype: the teletype goes on
// from a fresh line on a page of the new size, whatever rows and columns the
// old page had.
TEST(TerminalRendererTest, ATeletypeTakesANewWindowSizeOnAFreshLine) {
  Teletype t;
  t.r.Start(10, 4, true, /*addressesCursor=*/false);
  t.r.Put(2, 3, "ab");
  t.Take(2, 5);
  t.r.Resize(30, 20);
  t.r.Put(15, 20, "cd");
  t.Take(15, 22);
  t.r.Resize(2, 2);
  t.r.Put(1, 1, "ef");
  t.Take(1, 3);
  EXPECT_EQ("  ab\r\n                   cd\r\nef", t.printed);
}

}  // namespace
