// The option table read as the parser and the help read it: every row
// parses in its forms, has its entry and its place in the usage lines, and
// its rules (given twice, a value, what it excludes and needs) hold.
#include "cli/plan/option_table.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/plan/command_line.h"

namespace {

using kqcli::OptionRow;

// A value each placeholder accepts; a choice takes its first word. A new
// placeholder needs its sample here.
std::string Sample(const OptionRow& row) {
  const std::string value = row.value;
  const size_t bar = value.find('|');
  if (bar != std::string::npos) return value.substr(0, bar);
  static const std::map<std::string, std::string> kSamples = {
      {"PATH", "/dev/ttyUSB0"}, {"SN", "SN-1"}, {"N", "2"}, {"FILE", "audit.jsonl"},
      {"HOST:PORT", "127.0.0.1:8421"}, {"BUS-PORT", "1-2"},
      {"URL", "postgresql://line@db/records"}, {"NAME", "line-1"}, {"TIME", "today"}};
  const auto found = kSamples.find(value);
  EXPECT_NE(found, kSamples.end()) << row.name << ": no sample for the placeholder " << value;
  return found == kSamples.end() ? "" : found->second;
}

// The row on the command line, after what it needs.
void Add(const OptionRow& row, std::vector<std::string>& args) {
  if (row.needs.option != nullptr) Add(*kqcli::FindOption(row.needs.option), args);
  args.push_back(row.name);
  if (row.value != nullptr) args.push_back(Sample(row));
}

// The leader of a form, if it has one.
const OptionRow* LeaderOf(unsigned form) {
  for (const OptionRow& row : kqcli::OptionTable()) {
    if (row.leads && (row.forms & form) != 0) return &row;
  }
  return nullptr;
}

bool Parse(const std::vector<std::string>& args, kqcli::Options& options, std::string& error) {
  std::vector<const char*> argv = {"kq-flash-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return kqcli::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += " " + arg;
  return text;
}

constexpr unsigned kForms[] = {kqcli::kFormRun, kqcli::kFormWatch, kqcli::kFormList, kqcli::kFormInfo,
                               kqcli::kFormReport};

TEST(OptionTable, EveryOptionParsesInItsFormsAndHasItsHelp) {
  const std::string help = kqcli::HelpText();
  const std::string usage = help.substr(0, help.find("\n\n"));
  for (const OptionRow& row : kqcli::OptionTable()) {
    SCOPED_TRACE(row.name);
    // Its text two blanks after it, or on the next line under a wide term.
    const std::string term = "\n  " + std::string(row.name) + (row.value ? std::string(" ") + row.value : "");
    EXPECT_TRUE(help.find(term + "  ") != std::string::npos ||
                help.find(term + "\n" + std::string(25, ' ')) != std::string::npos)
        << "an entry in the help";
    EXPECT_NE(usage.find(row.name), std::string::npos) << "a place in the usage lines";
    EXPECT_NE(row.help, nullptr);
    EXPECT_NE(row.forms, 0u);
    for (unsigned form : kForms) {
      if ((row.forms & form) == 0) continue;
      std::vector<std::string> args;
      const OptionRow* leader = LeaderOf(form);
      // A leader names its own form.
      if (leader != nullptr && !row.leads) args.push_back(leader->name);
      Add(row, args);
      kqcli::Options options;
      std::string error;
      EXPECT_TRUE(Parse(args, options, error)) << Joined(args) << ": " << error;
    }
  }
}

// A second one, a value where none is taken or none where one is, what a
// row excludes and what it needs: each is refused with its reason.
TEST(OptionTable, EveryRuleOfARowIsARefusal) {
  for (const OptionRow& row : kqcli::OptionTable()) {
    SCOPED_TRACE(row.name);
    kqcli::Options options;
    std::string error;
    const std::string name = row.name;
    std::vector<std::string> twice = {name, name};
    if (row.value != nullptr) twice = {name, Sample(row), name, Sample(row) + "2"};
    if (row.many) {
      EXPECT_TRUE(Parse(twice, options, error)) << Joined(twice) << ": " << error;
    } else if (row.repeats.option == nullptr) {
      EXPECT_FALSE(Parse(twice, options, error));
      EXPECT_EQ(error, "option '" + name + "' given twice");
    } else {
      std::vector<std::string> args;
      if (row.needs.option != nullptr) Add(*kqcli::FindOption(row.needs.option), args);
      args.insert(args.end(), twice.begin(), twice.end());
      EXPECT_FALSE(Parse(args, options, error)) << Joined(args);
      EXPECT_EQ(error, "option '" + name + "' given twice (" + row.repeats.text + ")");
      args.push_back(row.repeats.option);
      EXPECT_TRUE(Parse(args, options, error)) << Joined(args) << ": " << error;
    }
    const std::vector<std::string> wrongValue = {row.value == nullptr ? name + "=1" : name};
    EXPECT_FALSE(Parse(wrongValue, options, error));
    EXPECT_EQ(error, row.value == nullptr ? "option '" + name + "' takes no value" : name + " needs a value");
    if (row.needs.option != nullptr) {
      EXPECT_FALSE(Parse(row.value == nullptr ? std::vector<std::string>{name} : std::vector<std::string>{name, Sample(row)},
                         options, error));
      EXPECT_EQ(error, row.needs.text);
    }
    for (const OptionRow& other : kqcli::OptionTable()) {
      if (!kqcli::Excludes(row, other.name)) continue;
      std::vector<std::string> args;
      // Two options of a form with a leader are refused for each other only
      // once the leader is there.
      const unsigned shared = row.forms & other.forms;
      const OptionRow* leader = (shared & kqcli::kFormRun) != 0 || row.leads || other.leads ? nullptr : LeaderOf(shared);
      if (leader != nullptr) Add(*leader, args);
      Add(row, args);
      Add(other, args);
      EXPECT_FALSE(Parse(args, options, error)) << Joined(args);
      EXPECT_EQ(error, name + " and " + other.name + " exclude each other");
    }
  }
}

// An option outside the form that a leader names is refused with the leader.
TEST(OptionTable, ALeaderRefusesWhatIsNotOfItsForm) {
  for (const OptionRow& leader : kqcli::OptionTable()) {
    if (!leader.leads || leader.forms == kqcli::kFormInfo) continue;
    for (const OptionRow& row : kqcli::OptionTable()) {
      if (&row == &leader || (row.forms & leader.forms) != 0 || row.forms == kqcli::kFormInfo) continue;
      std::vector<std::string> args;
      Add(leader, args);
      Add(row, args);
      kqcli::Options options;
      std::string error;
      EXPECT_FALSE(Parse(args, options, error)) << Joined(args);
      if (row.leads) {  // two leaders: the one whose form takes fewer options speaks
        const std::string one = std::string(leader.name) + " and " + row.name + " exclude each other";
        const std::string other = std::string(row.name) + " and " + leader.name + " exclude each other";
        EXPECT_TRUE(error == one || error == other) << error;
        continue;
      }
      EXPECT_EQ(error.rfind(std::string(leader.name) + " and --", 0), 0u) << Joined(args) << ": " << error;
      EXPECT_NE(error.find(" exclude each other"), std::string::npos) << error;
    }
  }
}

}  // namespace
