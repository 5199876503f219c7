// kq-flash-cli looking for units on a mocked USB device tree (this program
// runs under umockdev-wrapper, and the console program it starts inherits
// the redirection): when no unit is found, standard error says what was
// looked for and what else is attached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/unit_variants.h"
#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "tests/support/mock_bridge_fixture.h"

namespace {

using kqtest::Bridge;

// Two serial bridges of other kinds, and a variant A unit whose driver did
// not bind (no tty).
const Bridge kBridges[] = {
    {"1-2", 0x0403, 0x6001, "OTHER", 0},
    {"1-3", kBridgeVid, kBridgePid, nullptr, 1},
    {"1-4", UNIT_VID, kVariantFerro.productId, "0001", -1},
};

class CliWithoutUnit : public kqtest::BedTest {
 protected:
  CliWithoutUnit() : BedTest(kBridges) {}
};

TEST_F(CliWithoutUnit, StandardErrorSaysWhatWasLookedForAndWhatIsAttached) {
  struct Case {
    std::vector<std::string> args;
    std::string lookedFor;
    std::string driverLine;
  };
  const std::string unbound =
      "kq-flash-cli: a unit's bridge is attached, but without a serial port: its driver is not "
      "bound (see the kernel's messages, dmesg)\n";
  const Case cases[] = {
      {{"--yes"}, "1a4b:0005 (KQ Ferro) or 1a4b:0006 (KQ Lumen)", unbound},
      {{"--variant", "lumen", "--check"}, "1a4b:0006 (KQ Lumen)", ""},
  };
  ASSERT_EQ(UNIT_VID, 0x1A4B);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookedFor);
    const clie2e::Result run = clie2e::RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("--STEP1--: Looking for OrvelTone KQ unit", 0), 0u) << run.out;
    EXPECT_EQ(run.err,
              "kq-flash-cli: no KQ unit found: no USB device with the identifiers " + c.lookedFor +
                  " offers a serial port; USB serial bridges of other kinds attached: 2\n" +
                  c.driverLine +
                  "kq-flash-cli: check that the unit is switched on and its USB cable is plugged "
                  "in; a unit on another serial device is named with --variant and --port\n");
  }
}

// A script reading the events learns how the run ended also when there was
// no unit to run.
TEST_F(CliWithoutUnit, TheEventsEndWithTheRunsEnd) {
  struct Case {
    std::vector<std::string> args;
    size_t events;
    int failed;
  };
  const Case cases[] = {
      {{"--yes", "--json"}, 4, 1},  // the check's start and end, a unit_finished naming none, the run's end
      {{"--all", "--variant", "lumen", "--json"}, 1, 0},  // no unit of the variant at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const clie2e::Result run = clie2e::RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no KQ unit found"), std::string::npos) << run.err;
    const std::vector<clie2e::json> events = clie2e::JsonLines(run.out);
    ASSERT_EQ(events.size(), c.events) << run.out;
    EXPECT_TRUE(clie2e::EventsOf(events, "unit_found").empty());
    const clie2e::json& last = events.back();
    EXPECT_EQ(last["event"], "run_finished");
    EXPECT_EQ(last["exit_code"], 1);
    EXPECT_EQ(last["units"]["failed"], c.failed);
    EXPECT_EQ(last["run_id"].get<std::string>().size(), 16u);
  }
}

}  // namespace
