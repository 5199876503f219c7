#pragma once
// A station (kq-flash-cli --watch) on a mocked USB device tree whose bridges
// are plugged in and pulled out while it runs (uevents), each leading to a
// real kq-unit-sim; a pulled unit's simulator is stopped as well. Shared by
// the station's tests and those of the page it serves. Runs under
// umockdev-wrapper.
#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/unit_variants.h"
#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "tests/support/mock_bridge_fixture.h"
#include "testkit/http_client.h"
#include "testkit/temp_dir.h"

namespace clie2e {

using kqtest::Bridge;

inline constexpr int kUpdateMs = 120000;  // a whole update, generous for a busy machine
inline constexpr int kStopMs = 20000;

inline const uint16_t kPidA = kVariantFerro.productId;
inline const Bridge kUnitA{"1-2", UNIT_VID, kPidA, "UNIT-A", 0};
inline const Bridge kUnitB{"1-3", UNIT_VID, kPidA, "UNIT-B", 1};
inline const Bridge kUnitC{"1-4", UNIT_VID, kPidA, "UNIT-C", 2};

inline const std::vector<std::string> kBlank = {"--variant", "ferro", "--flash", "blank", "--build", "12"};

inline std::vector<std::string> With(std::vector<std::string> flags, const std::vector<std::string>& more) {
  flags.insert(flags.end(), more.begin(), more.end());
  return flags;
}

inline size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class StationTest : public kqtest::BedTest {
 protected:
  void TearDown() override {
    if (station_) station_->Signal(SIGKILL);
  }

  // The station of variant A with --yes, its audit in the scratch folder.
  void Start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--watch", "--variant", "ferro", "--yes", "--quiet", "--log", Audit()};
    args.insert(args.end(), more.begin(), more.end());
    station_ = std::make_unique<kqtest::ChildProcess>();
    std::string error;
    ASSERT_TRUE(station_->Start(clie2e::CliArgv(args), kqtest::SpawnOptions{}, error)) << error;
    ASSERT_TRUE(Until([this] { return station_->Err().find("station: updating every") != std::string::npos; }))
        << station_->Err();
  }
  // The unit's bridge plugged in, leading to the simulator's terminal.
  void Plug(const Bridge& bridge, const clie2e::Sim& sim) {
    std::string error;
    ASSERT_TRUE(bed.Add(bridge, sim.Path(), error)) << error;
  }
  // Pulled out: the line dies, then the system tells of the removal.
  void Pull(const Bridge& bridge, clie2e::Sim& sim) {
    sim.Stop();
    std::string error;
    ASSERT_TRUE(bed.Remove(bridge, error)) << error;
  }
  bool Until(const std::function<bool()>& done, int timeoutMs = kUpdateMs) {
    return station_->WaitUntil(done, timeoutMs);
  }
  bool UntilOut(const std::string& part, size_t times = 1) {
    return Until([&] { return Count(station_->Out(), part) >= times; });
  }
  // Ends the station as an operator does; its exit status.
  int Stop(int signal = SIGINT) {
    station_->Signal(signal);
    EXPECT_TRUE(station_->Wait(kStopMs)) << station_->Out() << station_->Err();
    return station_->ExitCode();
  }
  // The port of the page a station with --http HOST:0 serves, as it says
  // on standard error; 0 when it has not said so.
  uint16_t PagePort() const { return kqtest::PagePortSaid(Err()); }
  const std::string& Out() const { return station_->Out(); }
  const std::string& Err() const { return station_->Err(); }
  std::string Audit() const { return dir_.File("audit.jsonl"); }
  std::vector<json> AuditLines() const { return JsonLines(kqtest::ReadFile(Audit())); }

  kqtest::TempDir dir_;
  std::unique_ptr<kqtest::ChildProcess> station_;
};

}  // namespace clie2e
