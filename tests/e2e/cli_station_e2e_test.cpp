// kq-flash-cli --watch, a station, on a mocked USB device tree whose bridges
// are plugged in and pulled out while it runs (tests/e2e/station_fixture.h).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/records_match.h"
#include "tests/e2e/station_fixture.h"

namespace {

using clie2e::Count;
using clie2e::EventsOf;
using clie2e::json;
using clie2e::JsonLines;
using clie2e::kBlank;
using clie2e::kUnitA;
using clie2e::kUnitB;
using clie2e::kUnitC;
using clie2e::kStopMs;
using clie2e::kUpdateMs;
using clie2e::StationTest;
using clie2e::WholeLines;
using clie2e::With;

// One unit attached before the station starts, two plugged in at once
// later: each updated in a run of its own, verified; stopped, the station
// says 0, every unit's audit line carrying one run id.
TEST_F(StationTest, UnitsAttachedAtTheStartAndPluggedLaterAreAllProgrammed) {
  clie2e::Sim a(kBlank), b(kBlank), c(kBlank);
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, a));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(UntilOut("[UNIT-A] verified in ")) << Out() << Err();
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitB, b));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitC, c));
  ASSERT_TRUE(UntilOut(" verified in ", 3)) << Out() << Err();
  for (const char* unit : {"UNIT-A", "UNIT-B", "UNIT-C"}) {
    SCOPED_TRACE(unit);
    const std::string mark = std::string("[") + unit + "] ";
    EXPECT_EQ(Count(Out(), mark + "found: KQ Ferro on /dev/ttyUSB"), 1u) << Out();
    EXPECT_EQ(Count(Out(), mark + "  > Programming image. "), 1u);
    EXPECT_EQ(Count(Out(), mark + "verified in "), 1u);
  }
  EXPECT_NE(Out().find("station: 3 units: 3 verified, 0 failed; 3 runs; 0 running\n"), std::string::npos) << Out();
  EXPECT_EQ(Stop(), 0) << Err();
  EXPECT_TRUE(Out().ends_with("station ended: 3 units: 3 verified, 0 failed; 3 runs\n")) << Out();
  const std::vector<json> audit = AuditLines();
  ASSERT_EQ(audit.size(), 3u);
  for (const json& line : audit) {
    EXPECT_EQ(line["result"], "verified");
    EXPECT_EQ(line["attempt"], 1);
    EXPECT_EQ(line["run_id"], audit[0]["run_id"]);
  }
}

// A unit that stays plugged is not updated again, whatever the system says
// of it meanwhile; pulled and plugged in again, it is a new run.
TEST_F(StationTest, AUnitThatStaysPluggedIsNotUpdatedTwice) {
  clie2e::Sim a(With(kBlank, {"--state", dir_.File("a.state")}));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, a));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(UntilOut("[UNIT-A] verified in ")) << Out() << Err();
  umockdev_testbed_uevent(bed.Get(), "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2", "change");
  // Several of the watch's looks go by.
  Until([] { return false; }, 2500);
  EXPECT_EQ(Count(Out(), "[UNIT-A] found: "), 1u) << Out();
  ASSERT_NO_FATAL_FAILURE(Pull(kUnitA, a));
  // Powered up again meanwhile, it runs the build its flash now holds.
  clie2e::Sim again({"--variant", "ferro", "--build", "13", "--state", dir_.File("a.state")});
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, again));
  ASSERT_TRUE(UntilOut("[UNIT-A] verified in ", 2)) << Out() << Err();
  EXPECT_EQ(Count(Out(), "[UNIT-A] found: "), 2u);
  // Its flash was the image already: the second run only verified it.
  EXPECT_EQ(Count(Out(), "[UNIT-A]   > Programming image. "), 1u) << Out();
  EXPECT_EQ(Stop(), 0);
}

// One of two units pulled out while it is programmed: it fails, named as
// removed with what finishes it, the other is verified undisturbed; plugged
// in again, it is finished. The station counts units apart from runs, its
// status follows the units (both verified: 0), SIGTERM ends it with that
// tally, and the audit holds every run.
TEST_F(StationTest, AUnitPulledWhileProgrammedFailsAndIsFinishedWhenPluggedAgain) {
  // The pulled unit's state outlives its simulator; a ready bit a little
  // late on every command gives the test time to pull it mid-programming.
  const std::string state = dir_.File("a.state");
  clie2e::Sim a(With(kBlank, {"--state", state, "--ready-delay", "2"}));
  clie2e::Sim b(kBlank);
  ASSERT_NO_FATAL_FAILURE(Start({"--json"}));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, a));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitB, b));
  ASSERT_TRUE(Until([&] {
    for (const json& e : EventsOf(JsonLines(WholeLines(Out())), "progress")) {
      if (e["unit"] == "UNIT-A" && e["phase"] == "program") return true;
    }
    return false;
  })) << Out() << Err();
  ASSERT_NO_FATAL_FAILURE(Pull(kUnitA, a));
  ASSERT_TRUE(Until([&] { return Count(Err(), " in ") >= 2 && Count(Err(), "[UNIT-B] verified in ") == 1; }))
      << Err();
  EXPECT_NE(Err().find("[UNIT-A] failed in "), std::string::npos) << Err();
  EXPECT_NE(Err().find(": removed during programming: the flash is incomplete; plug it in again: the station "
                       "updates it\n"),
            std::string::npos)
      << Err();
  EXPECT_NE(Err().find("station: 2 units: 1 verified, 1 failed; 2 runs: 1 failed; 0 running\n"), std::string::npos)
      << Err();

  clie2e::Sim again(With(kBlank, {"--state", state}));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, again));
  ASSERT_TRUE(Until([&] { return Count(Err(), "[UNIT-A] verified in ") == 1; })) << Err();
  EXPECT_EQ(Stop(SIGTERM), 0) << "every unit ended verified";
  EXPECT_TRUE(
      Err().ends_with("station ended: 2 units: 2 verified (1 after a retry or re-plug), 0 failed; 3 runs: 1 failed\n"))
      << Err();

  std::vector<json> finished = EventsOf(JsonLines(Out()), "unit_finished");
  ASSERT_EQ(finished.size(), 3u);
  const json last = JsonLines(Out()).back();
  EXPECT_EQ(last["event"], "run_finished");
  EXPECT_EQ(last["exit_code"], 0);
  EXPECT_EQ(last["units"]["verified"], 2) << "each unit by its last run";
  EXPECT_EQ(last["units"]["failed"], 0);
  const std::vector<json> audit = AuditLines();
  ASSERT_EQ(audit.size(), 3u);
  const json& removed = audit[0]["serial"] == "UNIT-A" ? audit[0] : audit[1];
  EXPECT_EQ(removed["result"], "failed");
  EXPECT_EQ(removed["phase"], "program");
  EXPECT_EQ(removed["error"], "removed during programming: the flash is incomplete");
  EXPECT_EQ(removed["flash_incomplete"], true);
  EXPECT_EQ(removed["finish_action"], "plug it in again: the station updates it");
  EXPECT_EQ(removed["finish_command"], "kq-flash-cli --serial UNIT-A --yes --log " + Audit());
  EXPECT_EQ(audit[2]["serial"], "UNIT-A");
  EXPECT_EQ(audit[2]["result"], "verified");
  for (const json& line : audit) EXPECT_EQ(line["exit_code"], line["result"] == "verified" ? 0 : 1);
}

// --retry 1: a unit whose line times out runs again from the start and is
// verified, each attempt in the events and the audit; a refusal by the
// unit is not tried again.
TEST_F(StationTest, RetryRunsAUnitThatTimedOutAgainButNotOneThatRefused) {
  // One read answered a byte short, in the erase: the line times out once.
  clie2e::Sim once(With(kBlank, {"--short-reply", "30"}));
  clie2e::Sim refuses(With(kBlank, {"--nack", "5"}));  // the first erase
  ASSERT_NO_FATAL_FAILURE(Start({"--json", "--retry", "1"}));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, once));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitB, refuses));
  ASSERT_TRUE(Until([&] { return EventsOf(JsonLines(WholeLines(Out())), "unit_finished").size() >= 3; }))
      << Out() << Err();
  EXPECT_EQ(Stop(SIGHUP), 1);

  std::vector<json> a, b;
  for (const json& e : EventsOf(JsonLines(Out()), "unit_finished")) (e["unit"] == "UNIT-A" ? a : b).push_back(e);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0]["result"], "failed");
  EXPECT_EQ(a[0]["attempt"], 1);
  EXPECT_EQ(a[0]["retry"], true);
  EXPECT_EQ(a[0]["error"], "*** Error (SER) *** : TIMEOUT during data reception ");
  EXPECT_EQ(a[0]["phase"], "erase");
  EXPECT_EQ(a[0]["flash_incomplete"], true);
  EXPECT_EQ(a[1]["result"], "verified");
  EXPECT_EQ(a[1]["attempt"], 2);
  EXPECT_EQ(a[1]["retry"], false);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0]["result"], "failed");
  EXPECT_EQ(b[0]["retry"], false);
  EXPECT_NE(Err().find("[UNIT-A] kq-flash-cli: the update failed on the line (*** Error (SER) *** : TIMEOUT "
                       "during data reception); running it again from the start, attempt 2 of 2\n"),
            std::string::npos)
      << Err();
  EXPECT_NE(Err().find("station: 2 units: 1 verified (1 after a retry or re-plug), 1 failed; 2 runs: 1 failed; 0 "
                       "running\n"),
            std::string::npos)
      << Err();
  EXPECT_TRUE(Err().ends_with("station ended: 2 units: 1 verified (1 after a retry or re-plug), 1 failed; 2 runs: 1 "
                              "failed\n"))
      << Err();
  std::vector<std::string> attempts;
  for (const json& line : AuditLines()) {
    if (line["serial"] == "UNIT-A") attempts.push_back(line["attempt"].dump() + " " + line["result"].get<std::string>());
  }
  EXPECT_EQ(attempts, (std::vector<std::string>{"1 failed", "2 verified"}));
}

// Ctrl-C with a unit running: it is stopped and named with the command that
// finishes it, its port is free at once, and the station's status counts
// it as failed.
TEST_F(StationTest, CtrlCStopsTheRunningUnitAndNamesWhatFinishesIt) {
  clie2e::Sim a(With(kBlank, {"--ready-delay", "3"}));
  ASSERT_NO_FATAL_FAILURE(Start({"--json"}));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, a));
  ASSERT_TRUE(Until([&] {
    for (const json& e : EventsOf(JsonLines(WholeLines(Out())), "progress")) {
      if (e["phase"] == "program") return true;
    }
    return false;
  })) << Out() << Err();
  EXPECT_EQ(Stop(SIGINT), 1);
  EXPECT_NE(Err().find("[UNIT-A] interrupted in "), std::string::npos) << Err();
  const std::string finish = "kq-flash-cli --serial UNIT-A --yes --log " + Audit();
  EXPECT_NE(Err().find("; the flash is incomplete: finish it with " + finish + "\n"), std::string::npos) << Err();
  EXPECT_TRUE(Err().ends_with("station ended: 1 unit: 0 verified, 0 failed, 1 interrupted; 1 run: 1 interrupted\n"))
      << Err();
  const std::vector<json> events = JsonLines(Out());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "run_finished");
  EXPECT_EQ(events.back()["exit_code"], 1);
  const std::vector<json> audit = AuditLines();
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0]["result"], "interrupted");
  EXPECT_EQ(audit[0]["finish_command"], finish);

  // The command it names finishes the unit, on the port the station let go.
  const clie2e::Result finished = clie2e::RunCli({"--serial", "UNIT-A", "--yes"}, kUpdateMs);
  EXPECT_EQ(finished.exitCode, 0) << finished.out << finished.err;
}

// --watch --simulate: simulated units inside the program come and go (two
// at once, a third later, pulled out while it is programmed and plugged in
// again); no device tree, no simulator process. Ctrl-C ends it with the
// tally, and the audit holds each run. --retry keeps a busy machine's late
// reply from failing a unit.
TEST(SimulatedStation, UnitsComeAndGoAndCtrlCEndsItWithTheTally) {
  kqtest::TempDir dir;
  const std::string audit = dir.File("audit.jsonl");
  kqtest::ChildProcess station;
  std::string error;
  ASSERT_TRUE(station.Start(clie2e::CliArgv({"--watch", "--simulate", "--yes", "--retry", "2", "--quiet", "--log",
                                             audit}),
                            kqtest::SpawnOptions{}, error))
      << error;
  const auto runsEnded = [&] { return Count(kqtest::ReadFile(audit), "\"retry\":false"); };
  ASSERT_TRUE(station.WaitUntil([&] { return runsEnded() >= 4; }, kUpdateMs)) << station.Out() << station.Err();
  station.Signal(SIGINT);
  ASSERT_TRUE(station.Wait(kStopMs)) << station.Out() << station.Err();
  EXPECT_EQ(station.ExitCode(), 0) << "every unit ended verified: " << station.Out();
  const std::string& out = station.Out();
  const size_t closing = out.rfind("station ended: 3 units: 3 verified (");
  ASSERT_NE(closing, std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(" after a retry or re-plug), 0 failed; 4 runs: 1 failed\n")) << out;
  EXPECT_EQ(out.find('\n', closing), out.size() - 1) << "the tally is the last line";
  EXPECT_NE(out.find("[SIM-FERRO-2] failed in "), std::string::npos) << out;
  EXPECT_NE(out.find(": removed during programming: the flash is incomplete; plug it in again: the station updates "
                     "it\n"),
            std::string::npos)
      << out;

  std::map<std::string, std::vector<std::string>> runs;  // each unit's results, in order
  for (const json& line : JsonLines(kqtest::ReadFile(audit))) {
    if (line["retry"] == false) runs[line["serial"]].push_back(line["result"]);
    EXPECT_EQ(line["finish_command"], nullptr) << "no command reaches a unit inside the station";
  }
  using Results = std::vector<std::string>;
  EXPECT_EQ(runs["SIM-FERRO-1"], Results{"verified"});
  EXPECT_EQ(runs["SIM-LUMEN-1"], Results{"verified"});
  EXPECT_EQ(runs["SIM-FERRO-2"], (Results{"failed", "verified"}));
}

// With --records, a unit pulled and plugged in again is a run of its own:
// both runs are stored (the second as the unit's attempt 2, so that the
// records' key tells them apart), and the second counts as verified.
TEST_F(StationTest, AUnitPluggedInAgainIsRecordedAsARunOfItsOwn) {
  const std::string state = dir_.File("a.state");
  const std::string records = dir_.File("records.sqlite");
  clie2e::Sim a(With(kBlank, {"--state", state}));
  ASSERT_NO_FATAL_FAILURE(Start({"--records", records}));
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, a));
  ASSERT_TRUE(UntilOut("[UNIT-A] verified in ")) << Out() << Err();
  ASSERT_NO_FATAL_FAILURE(Pull(kUnitA, a));
  clie2e::Sim again({"--variant", "ferro", "--build", "13", "--state", state});
  ASSERT_NO_FATAL_FAILURE(Plug(kUnitA, again));
  ASSERT_TRUE(Until([&] { return Count(Out(), "station: 1 unit: ") >= 2; })) << Out() << Err();
  EXPECT_EQ(Count(Out(), "[UNIT-A] verified in "), 2u) << Out() << Err();
  EXPECT_EQ(Stop(), 0) << Err();
  const std::vector<json> stored = clie2e::StoredRecords(records);
  ASSERT_EQ(stored.size(), 2u);
  std::set<int> attempts;
  for (const json& record : stored) {
    EXPECT_EQ(record.value("result", ""), "verified") << record.dump();
    attempts.insert(record.value("attempt", 0));
  }
  EXPECT_EQ(attempts, (std::set<int>{1, 2}));
}

}  // namespace
