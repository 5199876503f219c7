// The console pane must put on its output exactly the text the log pane
// holds, with "\n" line ends, and write every piece the moment it arrives.
#include "cli/console_pane.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report/Creport.h"

namespace {

// A pipe whose read end is drained without blocking.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int WriteEnd() const { return fds_[1]; }
  void CloseReadEnd() {
    ::close(fds_[0]);
    fds_[0] = -1;
  }
  std::string Drain() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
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
    Pipe pipe;
    kqcli::ConsolePane pane(pipe.WriteEnd());
    CReport report(&pane);
    creport::caretPosition = 0;
    creport::appendedLength = 0;
    std::string written;
    for (const Piece& piece : c.pieces) {
      report.Print(piece.text, piece.mode);
      written += pipe.Drain();
      EXPECT_EQ(written, piece.outputSoFar) << "after \"" << piece.text << "\"";
    }
    pane.EndLine();
    written += pipe.Drain();
    EXPECT_EQ(written, c.finalOutput);
    pane.EndLine();  // a second end adds nothing
    EXPECT_EQ(pipe.Drain(), "");
  }
}

TEST(ConsolePane, KeepsTheModelAndTellsWhetherALineIsOpen) {
  Pipe pipe;
  kqcli::ConsolePane pane(pipe.WriteEnd());
  CReport report(&pane);
  creport::caretPosition = 0;
  creport::appendedLength = 0;
  EXPECT_FALSE(pane.LineOpen());
  report.Print("head ", NewLine);
  report.Print("OK    ", Append);
  EXPECT_TRUE(pane.LineOpen());
  EXPECT_EQ(pane.Text(), "head OK    \r\n");
  EXPECT_EQ(pane.LastLine(), "head OK    ");
  report.Print("", NewLine);
  EXPECT_EQ(pane.LastLine(), "");
  pane.EndLine();
  EXPECT_FALSE(pane.LineOpen());
  EXPECT_EQ(pipe.Drain(), "head OK    \n\n");
}

// After the line break went out early (before a prompt), a later append to
// that line must still reach the output in full.
TEST(ConsolePane, AppendAfterAnEndedLineRewritesThatLine) {
  Pipe pipe;
  kqcli::ConsolePane pane(pipe.WriteEnd());
  CReport report(&pane);
  creport::caretPosition = 0;
  creport::appendedLength = 0;
  report.Print("  > Press 'Continue'", NewLine);
  report.Print("", NewLine);
  pane.EndLine();
  report.Print("ERROR ", Append);
  report.Print("*** Error (OKQ) *** : why", NewLine);
  pane.EndLine();
  EXPECT_EQ(pipe.Drain(), "  > Press 'Continue'\n\nERROR \n*** Error (OKQ) *** : why\n");
}

TEST(ConsolePane, ClearedLogStartsOnAFreshLine) {
  Pipe pipe;
  kqcli::ConsolePane pane(pipe.WriteEnd());
  CReport report(&pane);
  creport::caretPosition = 0;
  creport::appendedLength = 0;
  report.Print("old", NewLine);
  pane.Clear();
  report.Print("new", NewLine);
  report.Print("OK", Append);
  pane.EndLine();
  EXPECT_EQ(pipe.Drain(), "old\nnewOK\n");
  EXPECT_EQ(pane.Text(), "newOK\r\n");
}

TEST(ConsolePane, AVanishedReaderDoesNotStopTheLog) {
  Pipe pipe;
  pipe.CloseReadEnd();
  ::signal(SIGPIPE, SIG_IGN);
  kqcli::ConsolePane pane(pipe.WriteEnd());
  CReport report(&pane);
  creport::caretPosition = 0;
  creport::appendedLength = 0;
  report.Print("a", NewLine);
  report.Print("b", NewLine);
  pane.EndLine();
  EXPECT_EQ(pane.Text(), "a\r\nb\r\n");
}

}  // namespace
