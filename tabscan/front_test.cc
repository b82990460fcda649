/*
 * Tests the dump program's front end against a simulated host, comparing the screen or redirected
 * standard output with the expected dialogue. RunFront takes the prompted path and RunNamed the
 * command-line path; each starts the program and returns the exit status it ended with. The last
 * test checks that naming a file gives the same bytes as piping its name to the prompt.
 */
#include "tabscan/front.h"

#include <string>

#include "runtime/console/console.h"
#include "tests/program_test.h"
#include "tests/worksheet_fixture.h"

namespace {

// Screen rows drop trailing blanks, so where the prompt ends a screen line it is compared without
// its last blank.
const std::string kPrompt = "Enter name of Lotus file to read: ";

// A BOF record, one integer cell and the EOF record.
std::string SmallSheet() { return Bof(1030) + Record(13, Cell(127, 0, 0) + Le16(42)) + Eof(); }

class FrontTest : public ProgramTest {
 protected:
  int RunFront() {
    Start();
    return Run([this] {
      TabscanProgram program{console(), channels(), names()};
      TabscanFront(program);
    });
  }
  // The front with the file named on the command line.
  int RunNamed(const std::string& path) {
    Start();
    return Run([&] {
      TabscanProgram program{console(), channels(), names()};
      TabscanFront(program, path);
    });
  }
};

// An empty answer lists the *.WK? matches under the current directory, shown as C:\work, with the
// free bytes, then prompts again.
TEST_F(FrontTest, EmptyAnswerListsTheWorksheetsAndAsksAgain) {
  host.files.AddFile("/work/TABSHEET.WKS", SmallSheet());
  host.terminal.TypeKeys("\rtabsheet.wks\r");
  EXPECT_EQ(0, RunFront());
  EXPECT_EQ(kPrompt.substr(0, kPrompt.size() - 1) + "\n" +
                "C:\\work\n"
                "TABSHEET.WKS\n"
                " 123456789 Bytes free\n" +
                kPrompt + "tabsheet.wks\n"
                "BOF:  Lotus 123 version 2.0, 2.1, or Symphony version 1.1\n"
                "Integer: 127  Row = 0       Col = 0        42\n"
                "Opcode:  1\n"
                "Number of Records Processed = 3",
            ScreenText(9));
}

// With no match for *.WK? the listing ends the program with error 53 just after the directory
// line.
TEST_F(FrontTest, EmptyAnswerWithoutWorksheetsIsError53) {
  host.files.AddFile("/work/NOTES.TXT", "");
  host.terminal.TypeKeys("\r");
  EXPECT_EQ(53, RunFront());
  std::string screen = ScreenText();
  EXPECT_TRUE(screen.starts_with(kPrompt.substr(0, kPrompt.size() - 1) + "\nC:\\work\n")) << screen;
  EXPECT_NE(std::string::npos, screen.find("File not found in module TABSCAN  at address "));
}

// Redirected, lines end in CR LF, the answers are not echoed, and some lines keep trailing blanks
// that the screen drops.
TEST_F(FrontTest, RedirectedRunWritesTheWholeDialogueToStandardOutput) {
  host.streams.inputIsTerminal = false;
  host.streams.outputIsTerminal = false;
  host.files.AddFile("/work/TABSHEET.WKS", SmallSheet());
  host.streams.FeedInput("\r\nTABSHEET.WKS\r\n");
  EXPECT_EQ(0, RunFront());
  EXPECT_EQ(kPrompt + "\r\n" +
                "C:\\work\r\n"
                "TABSHEET.WKS      \r\n"
                " 123456789 Bytes free\r\n" +
                kPrompt + "\r\n" +
                "BOF:  Lotus 123 version 2.0, 2.1, or Symphony version 1.1\r\n"
                "Integer: 127  Row = 0       Col = 0        42 \r\n"
                "Opcode:  1 \r\n"
                "Number of Records Processed = 3 \r\n",
            host.streams.output);
}

TEST_F(FrontTest, MissingFileIsError53AndNothingIsCreated) {
  host.streams.inputIsTerminal = false;
  host.streams.outputIsTerminal = false;
  host.streams.FeedInput("NOSUCH.WK1\n");
  EXPECT_EQ(53, RunFront());
  EXPECT_TRUE(host.streams.output.starts_with(
      kPrompt + "\r\n\r\nFile not found in module TABSCAN  at address "))
      << host.streams.output;
  // The failed open must not leave a file of that name behind.
  EXPECT_FALSE(host.files.Exists("/work/NOSUCH.WK1"));
}

TEST_F(FrontTest, ANamedFileIsDumpedOnAClearedScreenWithoutAsking) {
  host.files.AddFile("/work/sheets/tabsheet.wks", SmallSheet());
  // Starting the cursor on row 10 shows the clear: the dump begins on the top row, and standard
  // output stays empty.
  host.terminal.startRow = 10;
  EXPECT_EQ(0, RunNamed("sheets/tabsheet.wks"));
  EXPECT_EQ("BOF:  Lotus 123 version 2.0, 2.1, or Symphony version 1.1\n"
            "Integer: 127  Row = 0       Col = 0        42\n"
            "Opcode:  1\n"
            "Number of Records Processed = 3\n",
            ScreenText(5));
  EXPECT_EQ("", host.streams.output);
}

// Redirected, the named file gives the bytes that the same name piped to the
// prompt gives after the prompt's line, errors with their addresses too.
TEST_F(FrontTest, RedirectedANamedFileGivesTheBytesOfThePipedName) {
  const struct {
    const char* name;
    std::string contents;  // none: no such file
    int status;
  } cases[] = {
      {"a sheet", SmallSheet(), 0},
      {"another version", Bof(1031) + Eof(), 0},
      {"a cut record", Bof(1028) + Record(13, Cell(127, 0, 0)), 62},
      {"a missing file", "", 53},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outputs[2];
    for (int named = 0; named < 2; ++named) {
      RenewHost();
      host.streams.inputIsTerminal = false;
      host.streams.outputIsTerminal = false;
      // Status 53 marks the case with no file, so none is added.
      if (c.status != 53) host.files.AddFile("/work/SHEET.WKS", c.contents);
      // Both passes get the same piped name; the named run does not ask for it.
      host.streams.FeedInput("SHEET.WKS\n");
      EXPECT_EQ(c.status, named ? RunNamed("SHEET.WKS") : RunFront());
      outputs[named] = host.streams.output;
    }
    // The prompted output differs only by its leading prompt line, since the piped answer is not
    // echoed.
    EXPECT_EQ(kPrompt + "\r\n" + outputs[1], outputs[0]);
  }
}

}  // namespace
