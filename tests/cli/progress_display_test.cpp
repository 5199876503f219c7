// The progress display: what a unit's line shows, and that output around
// it never makes it redraw more often than ten times a second.
#include "cli/outputs/progress_display.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/pipe_capture.h"

namespace {

TEST(ProgressDisplay, LineShowsPhaseBarPercentAndTimes) {
  struct Case {
    UpdateProgress progress;
    double elapsed;
    const char* line;
  };
  const Case cases[] = {
      {{UpdatePhase::Erase, 0, 600}, 0.2, "[SN] erase   [........................]   0%  0:00 elapsed  -:-- left"},
      {{UpdatePhase::Program, 42, 100}, 21, "[SN] program [##########..............]  42%  0:21 elapsed  0:29 left"},
      {{UpdatePhase::Verify, 100, 100}, 75, "[SN] verify  [########################] 100%  1:15 elapsed  0:00 left"},
      {{UpdatePhase::Verify, 170466, 170466}, 3599.6, "[SN] verify  [########################] 100%  60:00 elapsed  0:00 left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kqcli::ProgressDisplay::Line("[SN] ", c.progress, c.elapsed), c.line);
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Many units' lines around the display in one tenth of a second (on the
// display's own clock) bring no redraw of their own: the display comes back
// once the next tenth has begun.
TEST(ProgressDisplay, OutputAroundItDoesNotRedrawItMoreOftenThanTenTimesASecond) {
  clitest::Pipe pipe;
  std::atomic<double> now{100.0};
  kqcli::ProgressDisplay display(pipe.WriteEnd(), true, [&now] { return now.load(); });
  const auto running = [] {
    UpdateOutcome outcome;
    outcome.result = UpdateResult::Running;
    return outcome;
  };
  for (const char* mark : {"[A] ", "[B] ", "[C] "}) {
    display.Add({mark, running, [] { return UpdateProgress{UpdatePhase::Program, 40, 100}; }});
  }
  display.Start();
  std::string out;
  // The first drawing, by the display's own thread.
  for (int tries = 0; tries < 200 && Count(out, "[C] program") == 0; ++tries) {
    ::usleep(5000);
    out += pipe.Drain();
  }
  ASSERT_EQ(Count(out, "[C] program"), 1u) << out;
  for (int tenth = 1; tenth <= 3; ++tenth) {
    for (int line = 0; line < 30; ++line) {
      display.Around([&] { ASSERT_EQ(::write(pipe.WriteEnd(), "log\n", 4), 4); });
    }
    now = now + 0.25;  // exact in binary: the next redraw is due
    display.Around([&] { ASSERT_EQ(::write(pipe.WriteEnd(), "log\n", 4), 4); });
  }
  display.Stop();
  out += pipe.Drain();
  EXPECT_EQ(Count(out, "log\n"), 93u);
  // One drawing at the start and one per tenth: each shows the three units.
  EXPECT_EQ(Count(out, "[A] program"), 4u) << out;
  EXPECT_EQ(Count(out, "[C] program"), 4u) << out;
  EXPECT_TRUE(out.find("\x1b[3A\r\x1b[J") != std::string::npos) << "drawn lines are taken away again";
}

// A unit taken off the display (a station lets a finished unit go) is
// neither drawn nor asked again; the others stay.
TEST(ProgressDisplay, ARemovedUnitIsNeitherDrawnNorAsked) {
  clitest::Pipe pipe;
  std::atomic<double> now{100.0};
  kqcli::ProgressDisplay display(pipe.WriteEnd(), true, [&now] { return now.load(); });
  std::atomic<bool> goneAsked{false};
  const int gone = 0, stays = 0;
  const auto running = [] {
    UpdateOutcome outcome;
    outcome.result = UpdateResult::Running;
    return outcome;
  };
  display.Add({"[GONE] ", [&] { goneAsked = true; return running(); },
               [&] { goneAsked = true; return UpdateProgress{UpdatePhase::Program, 40, 100}; }, &gone});
  display.Add({"[STAYS] ", running, [] { return UpdateProgress{UpdatePhase::Verify, 10, 100}; }, &stays});
  display.Remove(&gone);
  display.Start();
  std::string out;
  for (int tries = 0; tries < 200 && Count(out, "[STAYS] verify") == 0; ++tries) {
    ::usleep(5000);
    out += pipe.Drain();
  }
  display.Stop();
  out += pipe.Drain();
  EXPECT_EQ(Count(out, "[STAYS] verify"), 1u) << out;
  EXPECT_EQ(Count(out, "[GONE]"), 0u) << out;
  EXPECT_FALSE(goneAsked);
}

}  // namespace
