// The shipped udev rule covers the identifiers the programmer looks for.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "product/unit_variants.h"

namespace {

std::vector<std::string> RuleLines() {
  std::ifstream file(KQ_UDEV_RULE_FILE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

TEST(UdevRule, BeginsWithHowToInstallIt) {
  const std::vector<std::string> lines = RuleLines();
  ASSERT_FALSE(lines.empty());
  size_t i = 0;
  bool install = false;
  for (; i < lines.size() && (lines[i].empty() || lines[i][0] == '#'); ++i) {
    install = install || lines[i].find("/etc/udev/rules.d/") != std::string::npos;
  }
  EXPECT_GT(i, 0u);
  EXPECT_TRUE(install) << "the leading comment names where the rule goes";
}

TEST(UdevRule, EachUnitsTtyIsOpenToTheUserAndIgnoredByTheModemManager) {
  const std::vector<std::string> lines = RuleLines();
  for (const UnitVariant* variant : kUnitVariants) {
    char ids[96];
    std::snprintf(ids, sizeof ids, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\"", UNIT_VID,
                  variant->productId);
    bool found = false;
    for (const std::string& line : lines) {
      if (line.rfind("SUBSYSTEM==\"tty\"", 0) != 0 || line.find(ids) == std::string::npos) continue;
      // Accounts without a desktop session get in through the group.
      found = line.find("TAG+=\"uaccess\"") != std::string::npos &&
              line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\"") != std::string::npos &&
              line.find("GROUP=\"plugdev\", MODE=\"0660\"") != std::string::npos;
    }
    EXPECT_TRUE(found) << "no tty rule with uaccess, plugdev and ID_MM_DEVICE_IGNORE for " << ids;
  }
}

// A bridge with its maker's own identifiers sits in many other products:
// the rule neither opens it to the desktop user nor hides it from ModemManager.
TEST(UdevRule, NamesNoBridgeButTheUnits) {
  char maker[16];
  std::snprintf(maker, sizeof maker, "\"%04x\"", kBridgeVid);
  for (const std::string& line : RuleLines()) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_EQ(line.find(maker), std::string::npos) << line;
  }
}

}  // namespace
