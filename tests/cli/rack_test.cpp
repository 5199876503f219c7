// The pieces of a run over several units: the exit status of several, the
// JSON form of device strings, whole marked lines, and the events made from
// an engine's status as it changes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/json_events.h"
#include "cli/progress_display.h"
#include "cli/rack_run.h"
#include "cli/unit_events.h"
#include "cli/unit_pane.h"

namespace {

using nlohmann::json;

// One status has to speak for the whole rack. A 1 wins over a 2, a 2 over a 3, and 0 needs every
// unit at 0.
TEST(Rack, ExitStatusIsZeroOnlyWhenEveryUnitVerified) {
  struct Case {
    std::vector<int> statuses;
    int expected;
  };
  // {3, 2, 0} gives 2 and {2, 1, 3} gives 1, whatever the order of the units. 130 is not passed on
  // but becomes 1, and a run with no units at all is 1 too, so that nothing done does not look
  // like success.
  const Case cases[] = {
      {{0, 0, 0}, 0}, {{0, 3}, 3},    {{3, 2, 0}, 2},  {{2, 1, 3}, 1},
      {{0, 130}, 1},  {{3, 3}, 3},    {{}, 1},         {{2}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kqcli::RackExitStatus(c.statuses), c.expected) << ::testing::PrintToString(c.statuses);
  }
}

// Valid UTF-8 goes out as text, with characters beyond ASCII escaped. Otherwise each byte becomes
// the character of the same number, and s_hex is added with the exact bytes.
TEST(Json, DeviceStringsKeepTheirExactBytes) {
  struct Case {
    std::string bytes;
    std::string line;  // the object {"s": ...} as one JSON line
  };
  const Case cases[] = {
      {"0001", R"({"s":"0001"})"},
      {"", R"({"s":null})"},
      {"A\x1b[2J\n\\", R"({"s":"A\u001b[2J\n\\"})"},
      {"Gr\xc3\xbc\xc3\x9f", R"({"s":"Gr\u00fc\u00df"})"},  // UTF-8 passes
      {"BAD\xff\xfe", R"({"s":"BAD\u00ff\u00fe","s_hex":"424144fffe"})"},
      {"\xc3", R"({"s":"\u00c3","s_hex":"c3"})"},  // cut short
      {"\xed\xa0\x80", R"({"s":"\u00ed\u00a0\u0080","s_hex":"eda080"})"},  // a surrogate
  };
  for (const Case& c : cases) {
    json object = json::object();
    kqcli::PutDeviceText(object, "s", c.bytes);
    EXPECT_EQ(kqcli::JsonLine(object), c.line + "\n");
  }
}

TEST(UnitPane, LinesGoOutWholeAndMarkedOnceComplete) {
  // The array hides the function of the same name, hence the :: in the call below.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  {
    // The inner block ends the panes and their output before the write end is closed, so whatever
    // they write still has an open pipe.
    kqcli::SharedOutput output(pipe[1]);
    kqcli::UnitPane a(output, "[A] ");
    kqcli::UnitPane b(output, "[B] ");
    a.AddLine("--STEP1--: Looking ");
    // The caret stands after the line's end, which counts as two positions. Two back is the end of
    // the text, so the replacement continues the line instead of starting a new one.
    a.PlaceCaret(a.CaretPosition() - 2);
    a.ReplaceSelection(". . OK    ");
    b.AddLine("--STEP1--: Looking ");
    // B's line is still open at this point and is not written until its own flush, so A's finished
    // line comes out first.
    a.AddLine("");  // completes A's first line
    b.Flush();
    a.Flush();
    a.Flush();  // nothing more
  }
  ::close(pipe[1]);
  char buffer[512];
  // The write end is closed and the few lines fit the buffer, so one read takes them all.
  const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
  ::close(pipe[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "[A] --STEP1--: Looking . . OK    \n[B] --STEP1--: Looking \n[A] \n");
}

// An update of a blank unit as its engine reports it, and one whose program
// step fails: the events come in order, steps nest, progress is thinned.
TEST(UnitEvents, StepsAndProgressFromTheStatusChanges) {
  kqcli::UnitEntry unit;
  unit.label = "SN1";
  std::vector<json> events;
  // The callback keeps a reference to events, which is declared earlier and so outlives the
  // tracker.
  kqcli::UnitEvents tracker(unit, [&](const json& event) { events.push_back(event); });
  UpdateOutcome outcome;
  UpdateProgress progress;
  // Passes outcome and progress as they are at the moment of the call, so the fields are set first
  // and the change is reported after.
  const auto change = [&](StatusChange what) { tracker.OnChange(what, outcome, progress); };
  outcome.result = UpdateResult::Running;
  change(StatusChange::Begin);
  progress = {UpdatePhase::Check, 0, 0};
  change(StatusChange::Phase);
  // The offer ends the check step with its own result. Resume then opens the program step, which
  // covers both the erase and the program phase.
  outcome.result = UpdateResult::ProgrammingOffered;
  change(StatusChange::Stop);
  outcome.result = UpdateResult::Running;
  change(StatusChange::Resume);
  progress = {UpdatePhase::Erase, 0, 600};
  change(StatusChange::Phase);
  // 100 to 500 words arrive too soon after the event for 0 percent and are dropped. 600 of 600
  // completes the phase and goes out despite the gap.
  for (uint32_t words = 100; words <= 600; words += 100) {
    progress.wordsDone = words;
    change(StatusChange::Words);  // quicker than the gap: only the last goes out
  }
  progress = {UpdatePhase::Program, 0, 1000};
  change(StatusChange::Phase);
  // No Words change reports these 512 words, so no progress event for 51 percent is expected, just
  // the end of the step.
  progress.wordsDone = 512;
  outcome.result = UpdateResult::Failed;
  outcome.errorText = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";
  change(StatusChange::Fail);
  kqcli::UnitRunEnd end{outcome, 1, false, 2.5};
  tracker.Finished(end);

  // Each event is shortened to one line of text, so a single comparison checks order, names and
  // results together.
  std::vector<std::string> seen;
  for (const json& event : events) {
    std::string text = event["event"].get<std::string>();
    if (event.contains("name")) text += " " + event["name"].get<std::string>();
    if (event.contains("phase")) text += " " + event["phase"].get<std::string>() + " " + std::to_string(event["percent"].get<int>());
    if (event.contains("result")) text += " " + event["result"].get<std::string>();
    seen.push_back(text);
    EXPECT_EQ(event["unit"], "SN1");
    EXPECT_EQ(event["version"], 1);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "step_started check", "step_ended check programming_offered",
                      "step_started program", "progress erase 0", "progress erase 100",
                      "progress program 0", "step_ended program failed", "unit_finished failed"}));
  EXPECT_EQ(events[6]["error"], outcome.errorText);
  EXPECT_EQ(events[7]["exit_code"], 1);
  EXPECT_EQ(events[7]["build_after"], nullptr);
}

}  // namespace

namespace {

TEST(ProgressDisplay, LineShowsPhaseBarPercentAndTimes) {
  struct Case {
    UpdateProgress progress;
    double elapsed;
    const char* line;
  };
  // 42 of 100 fills 10 of the 24 cells (10.08 cut off), and 21 s for 42 percent leaves 21 * 58 /
  // 42 = 29 s. With no words done there is no rate, so the time left is -:--. 3599.6 s rounds to
  // 60:00: minutes run on past 59 without an hours field.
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

}  // namespace
