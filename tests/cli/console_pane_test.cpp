// The console pane must put on its output exactly the text the log pane
// holds, with "\n" line ends, and write every piece the moment it arrives.
#include "cli/outputs/console_pane.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/Creport.h"
#include "tests/cli/pipe_capture.h"

namespace {

// The engine's log writer on a console pane that writes into a pipe.
struct Log {
  Log() {
    creport::caretPosition = 0;
    creport::appendedLength = 0;
  }
  clitest::Pipe pipe;
  kqcli::ConsolePane pane{pipe.WriteEnd()};
  CReport report{&pane};
};

struct Piece {
  const char* text;
  uint16_t mode;
  const char* outputSoFar;  // everything written once this piece is printed
};

struct Case {
  const char* name;
  std::vector<Piece> pieces;
  const char* finalOutput;  // after EndLine
};

const Case kCases[] = {
    {"lines and appended results",
     {{"--STEP1--: header . ", NewLine, "--STEP1--: header . "},
      {"OK    ", Append, "--STEP1--: header . OK    "},
      {"  > next line  ", NewLine, "--STEP1--: header . OK    \n  > next line  "}},
     "--STEP1--: header . OK    \n  > next line  \n"},
    {"progress dots go out one by one",
     {{"  > Programming image. ", NewLine, "  > Programming image. "},
      {". ", Append, "  > Programming image. . "},
      {". ", Append, "  > Programming image. . . "},
      {"OK    ", Append, "  > Programming image. . . OK    "}},
     "  > Programming image. . . OK    \n"},
    {"empty lines are kept",
     {{"a", NewLine, "a"}, {"", NewLine, "a\n"}, {"", NewLine, "a\n\n"}, {"b", NewLine, "a\n\n\nb"}},
     "a\n\n\nb\n"},
    {"an append before any line",
     {{"x", Append, "x"}, {"y", NewLine, "xy"}},
     "xy\n"},
    {"a replacement of what was written goes out again on a line of its own",
     {{"AB", NewLine, "AB"},
      {"xy", Append, "ABxy"},
      {"OK", Replace, "ABxy\nABOK"},
      {"C", NewLine, "ABxy\nABOK\nC"}},
     "ABxy\nABOK\nC\n"},
    {"a replacement right after a line adds to it",
     {{"AB", NewLine, "AB"}, {"OK", Replace, "ABOK"}},
     "ABOK\n"},
};

TEST(ConsolePane, WritesTheLogAsItGrows) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Log log;
    std::string written;
    for (const Piece& piece : c.pieces) {
      log.report.Print(piece.text, piece.mode);
      written += log.pipe.Drain();
      EXPECT_EQ(written, piece.outputSoFar) << "after \"" << piece.text << "\"";
    }
    log.pane.EndLine();
    written += log.pipe.Drain();
    EXPECT_EQ(written, c.finalOutput);
    log.pane.EndLine();  // a second end adds nothing
    EXPECT_EQ(log.pipe.Drain(), "");
  }
}

TEST(ConsolePane, KeepsTheModelAndTellsWhetherALineIsOpen) {
  Log log;
  EXPECT_FALSE(log.pane.LineOpen());
  log.report.Print("head ", NewLine);
  log.report.Print("OK    ", Append);
  EXPECT_TRUE(log.pane.LineOpen());
  EXPECT_EQ(log.pane.Text(), "head OK    \r\n");
  EXPECT_EQ(log.pane.LastLine(), "head OK    ");
  log.report.Print("", NewLine);
  EXPECT_EQ(log.pane.LastLine(), "");
  log.pane.EndLine();
  EXPECT_FALSE(log.pane.LineOpen());
  EXPECT_EQ(log.pipe.Drain(), "head OK    \n\n");
}

// After the line break went out early (before a prompt), a later append to
// that line must still reach the output in full.
TEST(ConsolePane, AppendAfterAnEndedLineRewritesThatLine) {
  Log log;
  log.report.Print("  > Press 'Continue'", NewLine);
  log.report.Print("", NewLine);
  log.pane.EndLine();
  log.report.Print("ERROR ", Append);
  log.report.Print("*** Error (OKQ) *** : why", NewLine);
  log.pane.EndLine();
  EXPECT_EQ(log.pipe.Drain(), "  > Press 'Continue'\n\nERROR \n*** Error (OKQ) *** : why\n");
}

TEST(ConsolePane, ClearedLogStartsOnAFreshLine) {
  Log log;
  log.report.Print("old", NewLine);
  log.pane.Clear();
  log.report.Print("new", NewLine);
  log.report.Print("OK", Append);
  log.pane.EndLine();
  EXPECT_EQ(log.pipe.Drain(), "old\nnewOK\n");
  EXPECT_EQ(log.pane.Text(), "newOK\r\n");
}

TEST(ConsolePane, AVanishedReaderDoesNotStopTheLog) {
  Log log;
  log.pipe.CloseReadEnd();
  ::signal(SIGPIPE, SIG_IGN);
  log.report.Print("a", NewLine);
  log.report.Print("b", NewLine);
  log.pane.EndLine();
  EXPECT_EQ(log.pane.Text(), "a\r\nb\r\n");
}

}  // namespace
