// The question before programming: which answers mean yes, read from the
// real standard input (a pipe put in its place).
#include "cli/outputs/prompt.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "cli/outputs/console_pane.h"
#include "tests/cli/pipe_capture.h"

namespace {

TEST(Prompt, AnswersAreTrimmedAndAnyCase) {
  for (const char* yes : {"y", "Y", " y", "y ", "\ty\r", "yes", "YES", " Yes "}) {
    EXPECT_TRUE(kqcli::IsYes(yes)) << '"' << yes << '"';
  }
  for (const char* no : {"", "n", "no", "ye", "yess", "y y", "j", "1"}) {
    EXPECT_FALSE(kqcli::IsYes(no)) << '"' << no << '"';
  }
}

// Only a whole line is an answer: input that ends inside one (Ctrl-D after
// typing) is no, and its line is ended on standard error.
TEST(Prompt, OnlyALineEndedByALineFeedIsAnAnswer) {
  struct Case {
    std::string typed;
    bool yes;
    std::string err;  // after the question
  };
  const Case cases[] = {
      {"y\n", true, ""},
      {" YES \nmore\n", true, ""},
      {"y", false, "\n"},
      {"", false, "\n"},
      {std::string(40, ' ') + "y\n", false, ""},  // past what is kept
  };
  const int savedIn = ::dup(0);
  const int savedErr = ::dup(2);
  ASSERT_GE(savedIn, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    clitest::Pipe in, err;
    ASSERT_EQ(::write(in.WriteEnd(), c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    in.CloseWriteEnd();
    ASSERT_EQ(::dup2(in.ReadEnd(), 0), 0);
    ASSERT_EQ(::dup2(err.WriteEnd(), 2), 2);
    kqcli::ConsolePane log(-1);
    const bool yes = kqcli::AskToProgram(log);
    std::fflush(stderr);
    ::dup2(savedIn, 0);
    ::dup2(savedErr, 2);
    EXPECT_EQ(yes, c.yes);
    EXPECT_EQ(err.Drain(), "Continue? [y/N] " + c.err);
    EXPECT_FALSE(kqcli::PromptOpen());
  }
  ::close(savedIn);
  ::close(savedErr);
}

}  // namespace
