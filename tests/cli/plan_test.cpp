// The plan made of the command line: which units, under which rules.
#include "cli/plan/plan.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/plan/command_line.h"
#include "product/variant_choice.h"

namespace {

using kqcli::Plan;
using kqcli::Programming;
using kqcli::UnitChoice;
using kqcli::UnitSourceKind;

bool Make(std::vector<const char*> args, bool terminal, Plan& plan, std::string& error) {
  args.insert(args.begin(), "kq-flash-cli");
  kqcli::Options options;
  if (!kqcli::ParseOptions(static_cast<int>(args.size()), args.data(), options, error)) return false;
  return kqcli::MakePlan(options, terminal, plan, error);
}

TEST(Plan, UnitsAndRulesOfEachForm) {
  struct Case {
    std::vector<const char*> args;
    bool terminal;
    UnitSourceKind source;
    UnitChoice choice;
    Programming programming;
    bool stopAtFirstOffer, checkFlashVariant;
  };
  const Case cases[] = {
      {{}, false, UnitSourceKind::System, UnitChoice::Discover, Programming::Decline, false, false},
      {{}, true, UnitSourceKind::System, UnitChoice::Discover, Programming::Ask, false, false},
      {{"--yes"}, true, UnitSourceKind::System, UnitChoice::Discover, Programming::Take, false, false},
      {{"--check"}, true, UnitSourceKind::System, UnitChoice::Discover, Programming::Decline, true, false},
      {{"--serial", "SN"}, true, UnitSourceKind::System, UnitChoice::Serial, Programming::Ask, false, false},
      {{"--all"}, true, UnitSourceKind::System, UnitChoice::All, Programming::Decline, false, false},  // nobody is asked
      {{"--all", "--serial", "A", "--serial", "B"}, true, UnitSourceKind::System, UnitChoice::All,
       Programming::Decline, false, false},
      {{"--simulate", "--all", "--yes"}, false, UnitSourceKind::Simulated, UnitChoice::All, Programming::Take, false, false},
      {{"--variant", "ferro", "--port", "/dev/pts/1", "--yes"}, false, UnitSourceKind::NamedPorts,
       UnitChoice::Discover, Programming::Take, false, true},
      {{"--list"}, true, UnitSourceKind::System, UnitChoice::List, Programming::Ask, false, false},
      {{"--watch"}, true, UnitSourceKind::System, UnitChoice::Watch, Programming::Decline, false, false},  // nobody is asked
      {{"--watch", "--yes"}, true, UnitSourceKind::System, UnitChoice::Watch, Programming::Take, false, false},
      {{"--watch", "--simulate", "--yes"}, true, UnitSourceKind::Simulated, UnitChoice::Watch, Programming::Take, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    Plan plan;
    std::string error;
    ASSERT_TRUE(Make(c.args, c.terminal, plan, error)) << error;
    EXPECT_EQ(plan.units.source, c.source);
    EXPECT_EQ(plan.units.choice, c.choice);
    EXPECT_EQ(plan.rules.programming, c.programming);
    EXPECT_EQ(plan.rules.stopAtFirstOffer, c.stopAtFirstOffer);
    EXPECT_EQ(plan.rules.checkFlashVariant, c.checkFlashVariant);
  }
  Plan plan;
  std::string error;
  ASSERT_TRUE(Make({"--all", "--variant", "lumen", "--port", "/dev/pts/1", "--port", "/dev/pts/2", "--force", "--json",
                    "--log", "audit.jsonl", "--quiet", "--trace"},
                   false, plan, error))
      << error;
  EXPECT_EQ(plan.units.ports, (std::vector<std::string>{"/dev/pts/1", "/dev/pts/2"}));
  EXPECT_EQ(plan.units.variant, VariantChoice::Of(kVariantLumen));
  EXPECT_TRUE(plan.rules.force);
  EXPECT_TRUE(plan.output.json && plan.output.quiet && plan.output.trace);
  EXPECT_EQ(plan.output.auditPath, "audit.jsonl");
  EXPECT_EQ(plan.rules.retries, 0);
  ASSERT_TRUE(Make({"--watch", "--retry", "3"}, false, plan, error)) << error;
  EXPECT_EQ(plan.rules.retries, 3);
  EXPECT_EQ(plan.rules.carried, (std::vector<std::string>{"--retry", "3"})) << "a finishing command repeats it";
  ASSERT_TRUE(Make({"--all", "--serial", "A", "--serial", "B"}, false, plan, error)) << error;
  EXPECT_EQ(plan.units.serials, (std::vector<std::string>{"A", "B"}));
}

// One port under two names (a link and its node) would have two runs fight for it.
TEST(Plan, OnePortUnderTwoNamesIsAUsageError) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kq-plan-ports";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string node = (dir / "ttyUSB0").string();
  const std::string other = (dir / "ttyUSB1").string();
  const std::string link = (dir / "by-id-unit").string();
  std::ofstream(node) << "";
  std::ofstream(other) << "";
  std::error_code linked;
  std::filesystem::create_symlink(node, link, linked);
  if (linked) GTEST_SKIP() << "no symbolic links here: " << linked.message();
  Plan plan;
  std::string error;
  EXPECT_FALSE(Make({"--all", "--variant", "ferro", "--port", link.c_str(), "--port", node.c_str()}, false, plan, error));
  EXPECT_EQ(error, "the ports " + link + " and " + node + " are one device (one run per port)");
  EXPECT_FALSE(Make({"--all", "--variant", "ferro", "--port", node.c_str(), "--port", node.c_str()}, false, plan, error));
  EXPECT_NE(error.find("is named twice"), std::string::npos) << error;
  EXPECT_TRUE(Make({"--all", "--variant", "ferro", "--port", node.c_str(), "--port", other.c_str()}, false, plan, error))
      << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
