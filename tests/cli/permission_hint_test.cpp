// The hint for a port this user may not open fits where the program runs:
// with the udev rule installed the fix is to be someone it lets in, without
// it to install the rule.
#include "cli/permission_hint.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PermissionHint, FitsWhetherTheRuleIsInstalled) {
  EXPECT_EQ(kqcli::PermissionHint("/dev/ttyUSB0", false),
            "kq-flash-cli: no permission to open /dev/ttyUSB0; install the udev rule packaging/60-kq-flash.rules "
            "as the README describes, then plug the unit in again\n");
  const std::string installed = kqcli::PermissionHint("/dev/ttyUSB0", true);
  EXPECT_EQ(installed,
            "kq-flash-cli: no permission to open /dev/ttyUSB0; the udev rule gives it to the user at the local "
            "desktop and to the group plugdev: join the group (sudo adduser $USER plugdev) and log in again, or "
            "run this at the machine's own desktop session\n");
  EXPECT_EQ(installed.find("packaging/"), std::string::npos);
}

TEST(PermissionHint, TheRuleIsFoundInAnyOfUdevsFolders) {
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("kq-rules-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(root / "etc");
  std::filesystem::create_directories(root / "lib");
  const std::vector<std::string> folders = {(root / "etc").string(), (root / "lib").string(), (root / "none").string()};
  EXPECT_FALSE(kqcli::UdevRuleInstalled(folders));
  std::ofstream(root / "lib" / "59-other.rules") << "\n";
  EXPECT_FALSE(kqcli::UdevRuleInstalled(folders));
  std::ofstream(root / "lib" / "60-kq-flash.rules") << "\n";
  EXPECT_TRUE(kqcli::UdevRuleInstalled(folders));
  std::filesystem::remove_all(root);
  EXPECT_EQ(kqcli::UdevRuleFolders().front(), "/etc/udev/rules.d");
}

}  // namespace
