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
#include "tests/support/child_process.h"
#include "tests/support/mock_bridge_fixture.h"

namespace {

using mockbridge::Bridge;

constexpr int kRunMs = 60000;

// Two serial bridges of other kinds, and a variant A unit whose driver did
// not bind (no tty).
const Bridge kBridges[] = {
    {"1-2", 0x0403, 0x6001, "OTHER", 0},
    {"1-3", kBridgeVid, kBridgePid, nullptr, 1},
    {"1-4", UNIT_VID, kVariantFerro.productId, "0001", -1},
};

class CliWithoutUnit : public mockbridge::BedTest {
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
    std::vector<std::string> argv = {e2e::ProgramPath("kq-flash-cli")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    e2e::ChildProcess cli;
    std::string error;
    ASSERT_TRUE(cli.Start(argv, e2e::SpawnOptions{}, error)) << error;
    ASSERT_TRUE(cli.Wait(kRunMs));
    EXPECT_EQ(cli.ExitCode(), 1);
    EXPECT_EQ(cli.Out().rfind("--STEP1--: Looking for OrvelTone KQ unit", 0), 0u) << cli.Out();
    EXPECT_EQ(cli.Err(),
              "kq-flash-cli: no KQ unit found: no USB device with the identifiers " + c.lookedFor +
                  " offers a serial port; USB serial bridges of other kinds attached: 2\n" +
                  c.driverLine +
                  "kq-flash-cli: check that the unit is switched on and its USB cable is plugged "
                  "in; a unit on another serial device is named with --variant and --port\n");
  }
}

}  // namespace
