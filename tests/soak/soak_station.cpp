// A whole shift at one station, run under umockdev-wrapper:
//
//   soak_station [--cycles N] [--seed S] [--lanes L]
//
// kq-flash-cli --watch --log --records --http runs N plug cycles of
// simulated units on L bridges at once (2 unless told), each unit blank,
// already holding the image, with one fault at a random frame, or pulled
// out at a random moment of its update, drawn from the seed (printed at the
// start; random when not given), while a client reads the event stream.
// Then it checks that the audit, the records and the events agree unit by
// unit, and that the station's memory, threads and open descriptors after
// cycle N are those after cycle 50 (memory within 5 %, the others exactly),
// each sampled with no unit attached and the event stream's client still
// connected (and printed every 50 cycles). Exit 0 when everything held, else 1 with what differed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/cli_json.h"
#include "tests/e2e/records_match.h"
#include "tests/soak/shift.h"
#include "testkit/temp_dir.h"

namespace {

using soak::Clock;
using soak::json;
using soak::ProcessFigures;

constexpr char kStationName[] = "soak-station";
constexpr int kBaselineCycle = 50;
constexpr double kRssRoom = 0.05;
// How long the station gets to settle before a sample: its jobs' threads
// joined, the removals' uevents taken.
constexpr int kQuietMs = 1500;

struct Options {
  int cycles = 1000;
  int lanes = 2;
  uint64_t seed = 0;
};
Options options;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Said(const ProcessFigures& f) {
  return std::to_string(f.rssKb) + " kB resident (" + std::to_string(f.anonKb) + " kB its own, the rest its code's), " +
         std::to_string(f.threads) + " threads, " +
         std::to_string(f.fds) + " open descriptors";
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bed_.Start({}, error)) << error;
    random_.seed(options.seed);
    shift_ = std::make_unique<soak::Shift>(bed_, random_, dir_.Path(), options.lanes);
    ASSERT_TRUE(shift_->StartStation({"--station-name", kStationName}, error)) << error;
  }

  // Runs cycles up to `upTo`, then waits until no lane is busy.
  void RunCycles(int upTo) {
    std::string error;
    while (true) {
      bool busy = false;
      for (soak::Lane& lane : shift_->Lanes()) {
        ASSERT_TRUE(shift_->Advance(lane, error)) << error;
        if (!lane.Busy() && cycle_ < upTo) {
          ++cycle_;
          char serial[32];
          std::snprintf(serial, sizeof serial, "SOAK-%04d", cycle_);
          ASSERT_TRUE(shift_->Plug(lane, serial, error)) << error;
          plans_.push_back(std::string(serial) + ": " + lane.plan.what);
        }
        busy = busy || lane.Busy();
      }
      if (!busy) return;
      shift_->Pump(5);
    }
  }

  // The station's figures at a quiet moment.
  ProcessFigures Sample(int cycle) {
    shift_->Pump(kQuietMs);
    ProcessFigures figures;
    std::string error;
    EXPECT_TRUE(soak::ReadFigures(shift_->StationPid(), figures, error)) << error;
    EXPECT_FALSE(shift_->Events().Ended()) << "the event stream's client was dropped";
    std::printf("soak_station: after cycle %d (%.0f s): %s\n", cycle, Since(start_), Said(figures).c_str());
    std::fflush(stdout);
    return figures;
  }

  kqtest::BridgeBed bed_;
  kqtest::TempDir dir_;
  std::mt19937_64 random_;
  std::unique_ptr<soak::Shift> shift_;
  int cycle_ = 0;
  std::vector<std::string> plans_;
  Clock::time_point start_ = Clock::now();
};

// Every cycle's unit ended once, and its end is the same in the event
// stream, the audit line and the record.
void ExpectAgreement(const std::vector<json>& events, const std::vector<json>& audit,
                     const std::vector<json>& records, int cycles) {
  EXPECT_EQ(events.size(), static_cast<size_t>(cycles)) << "unit_finished events for " << cycles << " units";
  EXPECT_EQ(audit.size(), static_cast<size_t>(cycles)) << "audit lines for " << cycles << " units";
  std::set<std::string> units;
  for (const json& event : events) {
    const std::string unit = event.value("unit", "");
    SCOPED_TRACE(unit);
    EXPECT_TRUE(units.insert(unit).second) << "a second end of the unit in the events";
    const json* line = nullptr;
    for (const json& candidate : audit) {
      if (candidate["serial"] == unit) line = &candidate;
    }
    ASSERT_NE(line, nullptr) << "no audit line of the unit the events say finished: " << event.dump();
    for (const char* key : {"result", "exit_code", "attempt", "error", "phase", "flash_incomplete", "build_after"}) {
      EXPECT_EQ((*line)[key], event[key]) << key << " differs between the event stream and the audit";
    }
  }
  clie2e::ExpectRecordsMatchAudit(records, audit, kStationName);
}

TEST_F(Soak, AWholeShiftLeavesTheStationAsItWasAndEveryUnitInAllThree) {
  // Sampled every 50 cycles, so that a drift shows its course; the first
  // sample is the baseline.
  const int baselineCycle = std::min(kBaselineCycle, options.cycles);
  ProcessFigures baseline, last;
  for (int upTo = baselineCycle; cycle_ < options.cycles; upTo = std::min(upTo + kBaselineCycle, options.cycles)) {
    ASSERT_NO_FATAL_FAILURE(RunCycles(upTo));
    last = Sample(upTo);
    if (upTo == baselineCycle) baseline = last;
  }

  int status = -1;
  std::string error;
  ASSERT_TRUE(shift_->StopStation(status, error)) << error;
  EXPECT_NE(shift_->Station().Out().find("station ended: "), std::string::npos) << shift_->Station().Err();
  // The events' last ones are out before the station ends.
  for (int wait = 0; wait < 100 && !shift_->Events().Ended(); ++wait) shift_->Pump(50);
  // Said, not checked: the station's last event may still be on its way
  // to the socket when the process ends, and it names no unit.
  if (!shift_->Events().RunFinished()) std::printf("soak_station: no run_finished came on the event stream\n");

  const std::vector<json> audit = clie2e::JsonLines(kqtest::ReadFile(shift_->Audit()));
  ExpectAgreement(shift_->Events().AllFinished(), audit, clie2e::StoredRecords(shift_->Records()), options.cycles);

  const double rssGrowth = static_cast<double>(last.rssKb - baseline.rssKb) / static_cast<double>(baseline.rssKb);
  EXPECT_LE(rssGrowth, kRssRoom) << "resident memory grew from " << baseline.rssKb << " kB after cycle "
                                 << baselineCycle << " to " << last.rssKb << " kB after cycle " << options.cycles;
  EXPECT_GE(rssGrowth, -kRssRoom) << "resident memory fell from " << baseline.rssKb << " kB to " << last.rssKb
                                  << " kB";
  EXPECT_EQ(last.threads, baseline.threads) << "threads after cycle " << baselineCycle << " and " << options.cycles;
  EXPECT_EQ(last.fds, baseline.fds) << "open descriptors after cycle " << baselineCycle << " and " << options.cycles;

  std::map<std::string, int> results;
  for (const json& line : audit) ++results[line.value("result", "?")];
  std::printf("soak_station: %d cycles in %.0f s:", options.cycles, Since(start_));
  for (const auto& [result, count] : results) std::printf(" %d %s", count, result.c_str());
  const double anonGrowth =
      static_cast<double>(last.anonKb - baseline.anonKb) / static_cast<double>(std::max(baseline.anonKb, 1L));
  std::printf("; resident memory %+.1f %% (its own pages %+.1f %%)\n", rssGrowth * 100, anonGrowth * 100);
  if (HasFailure()) {
    for (const std::string& plan : plans_) std::printf("  %s\n", plan.c_str());
  }
}

bool ParseOptions(int argc, char** argv) {
  const char* seed = nullptr;
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--cycles") == 0 && value) {
      options.cycles = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seed") == 0 && value) {
      seed = argv[++i];
    } else if (std::strcmp(argv[i], "--lanes") == 0 && value) {
      options.lanes = std::atoi(argv[++i]);
    } else {
      return false;
    }
  }
  if (seed != nullptr && std::strspn(seed, "0123456789") != std::strlen(seed)) return false;
  options.seed = soak::SeedOrRandom(seed);
  return options.cycles >= 1 && options.cycles <= 100000 && options.lanes >= 1 && options.lanes <= 8;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!ParseOptions(argc, argv)) {
    std::fprintf(stderr, "usage: umockdev-wrapper soak_station [--cycles N] [--seed S] [--lanes L]\n");
    return 64;
  }
  if (!kqtest::UnderWrapper()) {
    std::fprintf(stderr, "soak_station: run it under umockdev-wrapper\n");
    return 64;
  }
  std::printf("soak_station: --cycles %d --lanes %d --seed %llu\n", options.cycles, options.lanes,
              static_cast<unsigned long long>(options.seed));
  std::fflush(stdout);
  const int failed = RUN_ALL_TESTS();
  std::printf("soak_station: %s (--seed %llu)\n",
              failed == 0 ? "the audit, records and events agree; the station holds what it held"
                          : "FAILED: what differed is above",
              static_cast<unsigned long long>(options.seed));
  return failed == 0 ? 0 : 1;
}
