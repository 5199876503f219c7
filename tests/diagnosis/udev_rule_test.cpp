// The hint for a port this user may not open fits the device and where the
// program runs: for a unit's bridge with the udev rule installed the fix is
// to be someone it lets in, without it to install the rule; for any other
// device (a pseudo-terminal, another bridge) the rule is no help, and the
// hint does not name it.
#include "diagnosis/udev_rule.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "diagnosis/sentences.h"
#include "tests/diagnosis/diagnosis_test_util.h"

namespace {

using diagtest::NoPermission;

TEST(PermissionHint, FitsTheDeviceAndWhetherTheRuleIsInstalled) {
  struct Case {
    const char* device;
    bool covers, installed;
    const char* group;  // the group to join; null: none
    std::string says;
  };
  const std::string usb = "no permission to open /dev/ttyUSB0";
  const std::string pty = "no permission to open /dev/pts/7";
  const std::string ownerGroupMode = ": this user may not open it; check the device's owner, group and mode";
  const Case cases[] = {
      {"/dev/ttyUSB0", true, false, nullptr,
       usb + "; install the udev rule packaging/60-kq-flash.rules as the README describes, then plug the unit in "
             "again"},
      {"/dev/ttyUSB0", true, true, "plugdev",
       usb + "; the udev rule gives it to the user at the local desktop and to the group plugdev: join the group "
             "(sudo adduser $USER plugdev) and log in again, or run this at the machine's own desktop session"},
      {"/dev/pts/7", false, false, nullptr, pty + ownerGroupMode},
      {"/dev/pts/7", false, true, nullptr, pty + ownerGroupMode},
      {"/dev/ttyUSB0", false, true, nullptr, usb + ownerGroupMode},  // another maker's bridge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const diagnosis::Diagnosis d = NoPermission(c.device, c.covers, c.installed);
    EXPECT_EQ(d.kind, diagnosis::Kind::Permission);
    EXPECT_STREQ(diagnosis::CauseWord(d.kind), "permission");
    EXPECT_EQ(d.groupToJoin == nullptr, c.group == nullptr);
    if (c.group != nullptr && d.groupToJoin != nullptr) {
      EXPECT_STREQ(d.groupToJoin, c.group);
    }
    const std::string hint = diagnosis::CauseSentence(d);
    EXPECT_EQ(hint, c.says);
    EXPECT_EQ(hint.find("udev") != std::string::npos, c.covers);
    if (c.installed) {
      EXPECT_EQ(hint.find("packaging/"), std::string::npos);
    }
  }
}

TEST(PermissionHint, TheRuleIsFoundInAnyOfUdevsFolders) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kq-rules-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(root / "etc");
  std::filesystem::create_directories(root / "lib");
  const std::vector<std::string> folders = {(root / "etc").string(), (root / "lib").string(), (root / "none").string()};
  EXPECT_FALSE(diagnosis::UdevRuleInstalled(folders));
  std::ofstream(root / "lib" / "59-other.rules") << "\n";
  EXPECT_FALSE(diagnosis::UdevRuleInstalled(folders));
  std::ofstream(root / "lib" / "60-kq-flash.rules") << "\n";
  EXPECT_TRUE(diagnosis::UdevRuleInstalled(folders));
  std::filesystem::remove_all(root);
  EXPECT_EQ(diagnosis::UdevRuleFolders().front(), "/etc/udev/rules.d");
}

// Nothing but a unit's bridge that the system lists is covered; the
// device tree with bridges is tested under umockdev (udev_cover_test.cpp).
TEST(PermissionHint, NoOtherDeviceIsCovered) {
  EXPECT_FALSE(diagnosis::UdevRuleCovers("/dev/null"));
  EXPECT_FALSE(diagnosis::UdevRuleCovers("/dev/no-such-node"));
  EXPECT_FALSE(diagnosis::UdevRuleCovers(""));
}

}  // namespace
