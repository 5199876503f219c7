// The JSON events made from an engine's status as it changes: in order,
// steps nested, progress thinned, and a unit found only where its port opened.
#include "cli/outputs/unit_events.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/unit_variants.h"

namespace {

using nlohmann::json;

// Feeds status changes to the events as an engine would, and reads them back short.
class Feed {
 public:
  Feed() : events_([this](const json& event) { seen_.push_back(event); }) {
    unit_.variant = &kVariantFerro;
    unit_.label = "SN1";
    unit_.bridge.serial = "SN1";
    events_.Began(unit_);
  }
  void Change(StatusChange what) { events_.Changed(what, outcome, progress); }
  void Finish(int exitCode) {
    kqcli::UnitEnd end{outcome, progress.phase, exitCode, false, 2.5, outcome.errorText, false, "", "", 1, false, false, ""};
    events_.Finished(unit_, end);
  }
  std::vector<std::string> Short() const {
    std::vector<std::string> text;
    for (const json& event : seen_) {
      std::string line = event["event"].get<std::string>();
      if (event.contains("name")) line += " " + event["name"].get<std::string>();
      if (event.contains("phase") && event["event"] == "progress") {
        line += " " + event["phase"].get<std::string>() + " " + std::to_string(event["percent"].get<int>());
      }
      if (event.contains("result")) line += " " + event["result"].get<std::string>();
      text.push_back(line);
    }
    return text;
  }
  const std::vector<json>& Seen() const { return seen_; }

  UpdateOutcome outcome;
  UpdateProgress progress;

 private:
  kqcli::UnitEntry unit_;
  std::vector<json> seen_;
  kqcli::UnitEvents events_;
};

// An update of a blank unit whose program step fails.
TEST(UnitEvents, StepsAndProgressFromTheStatusChanges) {
  Feed feed;
  feed.outcome.result = UpdateResult::Running;
  feed.Change(StatusChange::Begin);
  feed.progress = {UpdatePhase::Check, 0, 0};
  feed.Change(StatusChange::Phase);
  feed.Change(StatusChange::Build);
  feed.outcome.result = UpdateResult::ProgrammingOffered;
  feed.Change(StatusChange::Stop);
  feed.outcome.result = UpdateResult::Running;
  feed.Change(StatusChange::Resume);
  feed.progress = {UpdatePhase::Erase, 0, 600};
  feed.Change(StatusChange::Phase);
  for (uint32_t words = 100; words <= 600; words += 100) {
    feed.progress.wordsDone = words;
    feed.Change(StatusChange::Words);  // quicker than the gap: only the last goes out
  }
  feed.progress = {UpdatePhase::Program, 0, 1000};
  feed.Change(StatusChange::Phase);
  feed.progress.wordsDone = 512;
  feed.outcome.result = UpdateResult::Failed;
  feed.outcome.errorText = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";
  feed.Change(StatusChange::Fail);
  feed.Finish(1);

  EXPECT_EQ(feed.Short(), (std::vector<std::string>{
                              "unit_found", "step_started check", "step_ended check programming_offered",
                              "step_started program", "progress erase 0", "progress erase 100", "progress program 0",
                              "step_ended program failed", "unit_finished failed"}));
  for (const json& event : feed.Seen()) {
    EXPECT_EQ(event["unit"], "SN1");
    EXPECT_EQ(event["version"], 2);
  }
  EXPECT_EQ(feed.Seen()[7]["error"], feed.outcome.errorText);
  EXPECT_EQ(feed.Seen()[8]["exit_code"], 1);
  EXPECT_EQ(feed.Seen()[8]["phase"], "program");
}

// The port opens after the check has begun: a unit whose port would not
// open was never found, and one stopped while it opened is not claimed.
TEST(UnitEvents, AUnitIsFoundOnlyWhereItsPortOpened) {
  struct Case {
    const char* name;
    StatusChange next;  // after the check's phase began
    FailedLayer layer;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"would not open", StatusChange::Fail, FailedLayer::SerialOpen,
       {"step_started check", "step_ended check failed", "unit_finished failed"}},
      {"opened, then the link failed", StatusChange::Fail, FailedLayer::Link,
       {"unit_found", "step_started check", "step_ended check failed", "unit_finished failed"}},
      {"stopped while opening", StatusChange::Begin, FailedLayer::None,
       {"step_started check", "step_ended check failed", "unit_finished failed"}},
  };
  for (const Case& c : cases) {
    Feed feed;
    feed.outcome.result = UpdateResult::Running;
    feed.Change(StatusChange::Begin);
    feed.progress = {UpdatePhase::Check, 0, 0};
    feed.Change(StatusChange::Phase);
    if (c.next == StatusChange::Fail) {
      feed.outcome.result = UpdateResult::Failed;
      feed.outcome.layer = c.layer;
      feed.Change(StatusChange::Fail);
    } else {
      feed.outcome.result = UpdateResult::Failed;  // as the interruption finds it
    }
    feed.Finish(1);
    EXPECT_EQ(feed.Short(), c.events) << c.name;
  }
}

}  // namespace
