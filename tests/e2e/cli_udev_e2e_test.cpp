// kq-flash-cli looking for units on a mocked USB device tree (this program
// runs under umockdev-wrapper, and the console program it starts inherits
// the redirection): when no unit is found, standard error says what was
// looked for and what else is attached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "product/unit_variants.h"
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

// A unit's bridge this user may not open: the udev rule covers it, so the
// hint says how to get in through the rule (install it, or join its group).
// A pseudo-terminal gets no word of the rule (cli_e2e_test.cpp).
class CliOnADeniedBridge : public kqtest::BedTest {};

TEST_F(CliOnADeniedBridge, PermissionHintNamesTheRule) {
  clie2e::Sim sim({});
  Add({{"1-2", UNIT_VID, kVariantFerro.productId, "F1", 0}});
  Serve(0, sim.Path());
  ASSERT_EQ(::chmod(sim.Path().c_str(), 0), 0);
  // The program below runs as another user, who must see the mocked tree
  // and reach its sockets.
  const std::filesystem::path root = bed.RootDir();
  std::filesystem::permissions(root, std::filesystem::perms::all, std::filesystem::perm_options::add);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::error_code error;  // the links into /dev/pts are left as they are
    if (!entry.is_symlink()) std::filesystem::permissions(entry.path(), std::filesystem::perms::all,
                                                          std::filesystem::perm_options::add, error);
  }
  clie2e::SpawnOptions options;
  if (::geteuid() == 0) options.userId = 65534;  // root may open anything: run as nobody
  // Found by discovery: a port named on the command line is resolved with
  // realpath(), which umockdev's preload cannot do for a node leading out
  // of its tree.
  const clie2e::Result run = clie2e::RunCli({"--variant", "ferro", "--check"}, clie2e::kRunMs, options);
  EXPECT_EQ(run.exitCode, 1);
  const std::string install =
      "kq-flash-cli: no permission to open /dev/ttyUSB0; install the udev rule packaging/60-kq-flash.rules as the "
      "README describes, then plug the unit in again\n";
  const std::string join =
      "kq-flash-cli: no permission to open /dev/ttyUSB0; the udev rule gives it to the user at the local desktop "
      "and to the group plugdev: join the group (sudo adduser $USER plugdev) and log in again, or run this at the "
      "machine's own desktop session\n";
  // Which of the two depends on whether this machine has the rule installed.
  EXPECT_TRUE(run.err == install || run.err == join) << run.err;
}

}  // namespace
