// Which devices the udev rule covers, on a mocked USB device tree: the
// serial ports of bridges with a unit's identifiers, also named through
// their by-id links, and no other. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "diagnosis/system_facts.h"
#include "diagnosis/udev_rule.h"
#include "product/unit_variants.h"
#include "tests/diagnosis/diagnosis_test_util.h"
#include "tests/support/mock_bridge_fixture.h"

namespace {

const kqtest::Bridge kBridges[] = {
    {"1-2", UNIT_VID, kVariantFerro.productId, "F1", 0, "usb-Orvel_KQ_Ferro_F1-if00-port0"},
    {"1-3", UNIT_VID, kVariantLumen.productId, "L1", 1},
    {"1-4", kBridgeVid, kBridgePid, "MAKER", 2},  // the bridge maker's identifiers
    {"1-5", 0x0403, 0x6001, "OTHER", 3},
};

class UdevRuleCover : public kqtest::BedTest {
 protected:
  UdevRuleCover() : BedTest(kBridges) {}
};

TEST_F(UdevRuleCover, OnlyTheUnitsBridgesAreCovered) {
  struct Case {
    const char* device;
    bool covered;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", true},
      {"/dev/ttyUSB1", true},
      {"/dev/serial/by-id/usb-Orvel_KQ_Ferro_F1-if00-port0", true},
      {"/dev/ttyUSB2", false},
      {"/dev/ttyUSB3", false},
      {"/dev/ttyUSB9", false},
      {"/dev/null", false},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnosis::UdevRuleCovers(c.device), c.covered) << c.device;
}

// A port this user may not open is looked at: the hint then fits it.
TEST_F(UdevRuleCover, APermissionFailureIsLookedAt) {
  const diagnosis::Diagnosis unit = diagnosis::DiagnoseNow(diagtest::OpenFailed(EACCES, "/dev/ttyUSB1"));
  EXPECT_EQ(unit.kind, diagnosis::Kind::Permission);
  EXPECT_TRUE(unit.seen.ruleCovers);
  const diagnosis::Diagnosis other = diagnosis::DiagnoseNow(diagtest::OpenFailed(EACCES, "/dev/ttyUSB3"));
  EXPECT_FALSE(other.seen.ruleCovers);
  EXPECT_EQ(other.groupToJoin, nullptr);
}

}  // namespace
