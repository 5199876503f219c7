// --retry end to end, for a single run and for --all: a unit whose line
// timed out runs again from the start, each attempt in the events and the
// audit; one that refused a command does not. The units stop at --check, so
// no flash is written here (the station's test programs through a retry).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "testkit/temp_dir.h"

namespace {

using namespace clie2e;

// "attempt result retry" of each unit_finished event, or of each audit line.
std::vector<std::string> Attempts(const std::vector<json>& ends) {
  std::vector<std::string> attempts;
  for (const json& end : ends) {
    attempts.push_back(end["attempt"].dump() + " " + end["result"].get<std::string>() +
                       (end["retry"].get<bool>() ? " retry" : ""));
  }
  return attempts;
}

// Link-test read 5 answered a byte short: the line times out, once.
const std::vector<std::string> kTimesOutOnce = {"--flash", "blank", "--build", "12", "--short-reply", "5"};

TEST(CliRetry, ASingleRunTriesAgainAfterATimeOut) {
  kqtest::TempDir dir;
  Sim sim(kTimesOutOnce);
  const Result run = RunCli(OnPort(sim, {"--check", "--retry", "1", "--json", "--log", dir.File("audit.jsonl")}));
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(Attempts(EventsOf(JsonLines(run.out), "unit_finished")),
            (std::vector<std::string>{"1 failed retry", "2 programming_needed"}));
  EXPECT_EQ(EventsOf(JsonLines(run.out), "unit_found").size(), 2u);
  EXPECT_EQ(Attempts(JsonLines(kqtest::ReadFile(dir.File("audit.jsonl")))),
            (std::vector<std::string>{"1 failed retry", "2 programming_needed"}));
  EXPECT_NE(run.err.find("running it again from the start, attempt 2 of 2"), std::string::npos) << run.err;

  // Without --retry the time-out ends the run.
  Sim again(kTimesOutOnce);
  const Result once = RunCli(OnPort(again, {"--check", "--json"}));
  EXPECT_EQ(once.exitCode, 1);
  EXPECT_EQ(Attempts(EventsOf(JsonLines(once.out), "unit_finished")), (std::vector<std::string>{"1 failed"}));
}

TEST(CliRetry, AllTriesAgainTheUnitThatTimedOutNotTheOneThatRefused) {
  Sim timesOut(kTimesOutOnce);
  Sim refuses({"--flash", "blank", "--build", "12", "--nack", "1"});  // the build read
  const Result run = RunCli({"--all", "--variant", "ferro", "--port", timesOut.Path(), "--port", refuses.Path(),
                             "--check", "--retry", "2", "--json"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  std::vector<json> first, second;
  for (const json& end : EventsOf(JsonLines(run.out), "unit_finished")) {
    (end["unit"] == timesOut.Path() ? first : second).push_back(end);
  }
  EXPECT_EQ(Attempts(first), (std::vector<std::string>{"1 failed retry", "2 programming_needed"}));
  EXPECT_EQ(Attempts(second), (std::vector<std::string>{"1 failed"}));
  EXPECT_EQ(second.at(0)["error"], "*** Error (OKQ) *** : Risc cmd NACK response recieved ***");
}

}  // namespace
