// The command that finishes an update names the very unit that was left
// incomplete, in words a POSIX shell reads back unchanged.
#include "cli/units/unit_target.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/unit_variants.h"

namespace {

// Builds targets by hand and compares the exact command lines made for them; the device paths are
// only text and none is opened. A unit goes by its serial number where its label is that same
// number, and otherwise by its variant and port. FinishCommand handles one target, FinishCommands
// groups several into as few commands as their names allow, and ShellWord shows how a single word
// is quoted. Options come in a fixed order: how the unit is named, then --force, --yes and the
// carried words.
kqcli::UnitEntry Unit(const UnitVariant& variant, const std::string& serial, const std::string& label,
                      const std::string& path) {
  kqcli::UnitEntry unit;
  unit.variant = &variant;
  unit.bridge.serial = serial;
  unit.bridge.devicePath = path;
  unit.label = label;
  return unit;
}

TEST(FinishCommand, NamesTheSameUnit) {
  struct Case {
    const char* name;
    kqcli::UnitEntry unit;
    // force reaches the command only together with namedPort: the Lumen unit at /dev/ttyUSB2 is
    // forced too, but its port was not named by hand and its command has no --force.
    bool namedPort, simulated, force;
    std::string command;
    // Empty by default, so the other cases can leave it out. The words go after --yes, quoted one
    // by one.
    std::vector<std::string> carried = {};
  };
  // No other unit is passed in, so a shared serial number shows only in the label: "TWIN" labelled
  // "TWIN@1-3" has to be named by its port, while "0002" labelled "0002" keeps --serial.
  const Case cases[] = {
      {"a unit found by its serial number, among others", Unit(kVariantFerro, "0002", "0002", "/dev/ttyUSB1"),
       false, false, false, "kq-flash-cli --serial 0002 --yes"},
      {"its serial number shared with another bridge: the port", Unit(kVariantFerro, "TWIN", "TWIN@1-3", "/dev/ttyUSB1"),
       false, false, false, "kq-flash-cli --variant ferro --port /dev/ttyUSB1 --yes"},
      {"no serial number: the port", Unit(kVariantLumen, "", "@1-4", "/dev/ttyUSB2"), false, false, true,
       "kq-flash-cli --variant lumen --port /dev/ttyUSB2 --yes"},
      {"a port named by hand, forced", Unit(kVariantLumen, "", "/dev/serial/by-id/usb-KQ unit; rm -rf ~",
                                            "/dev/serial/by-id/usb-KQ unit; rm -rf ~"),
       true, false, true, "kq-flash-cli --variant lumen --port '/dev/serial/by-id/usb-KQ unit; rm -rf ~' --force --yes"},
      {"a simulated unit", Unit(kVariantFerro, "SIM-FERRO-1", "SIM-FERRO-1", "/dev/pts/3"), false, true, false,
       "kq-flash-cli --simulate --serial SIM-FERRO-1 --yes"},
      {"a serial number a shell would read otherwise", Unit(kVariantFerro, "$(reboot) 'x'", "$(reboot) 'x'", "/dev/ttyUSB0"),
       false, false, false, "kq-flash-cli --serial '$(reboot) '\\''x'\\''' --yes"},
      // The run's trail goes with it: its audit file and its retries.
      {"with the options a finishing command repeats", Unit(kVariantFerro, "0002", "0002", "/dev/ttyUSB1"), false,
       false, false, "kq-flash-cli --serial 0002 --yes --log '/srv/line 3/it'\\''s.jsonl' --retry 1",
       {"--log", "/srv/line 3/it's.jsonl", "--retry", "1"}},
  };
  for (const Case& c : cases) {
    kqcli::UnitTarget target;
    target.unit = c.unit;
    target.namedPort = c.namedPort;
    target.simulated = c.simulated;
    kqcli::UnitRules rules;
    rules.force = c.force;
    rules.carried = c.carried;
    EXPECT_EQ(kqcli::FinishCommand(target, rules), c.command) << c.name;
  }
  EXPECT_EQ(kqcli::FinishCommand(kqcli::UnitTarget{}, kqcli::UnitRules{}), "") << "no unit, no command";
  kqcli::UnitTarget inStation;
  inStation.unit = Unit(kVariantFerro, "SIM-FERRO-2", "SIM-FERRO-2", "/dev/pts/3");
  // The station flag makes the difference here: a simulated target without it gets a --simulate
  // command, as in the table above.
  inStation.simulated = inStation.station = true;
  EXPECT_EQ(kqcli::FinishCommand(inStation, kqcli::UnitRules{}), "") << "a station's simulated unit lives in it alone";
}

// The units a run of several left incomplete: one command for them all,
// by their serial numbers, else by the ports of each variant.
TEST(FinishCommand, OneCommandFinishesSeveralUnits) {
  // Gives the same two flags to the whole list and keeps the order of the units, which is also the
  // order of the names within a command.
  const auto targets = [](std::vector<kqcli::UnitEntry> units, bool namedPort, bool simulated) {
    std::vector<kqcli::UnitTarget> list;
    for (const kqcli::UnitEntry& unit : units) {
      kqcli::UnitTarget target;
      target.unit = unit;
      target.namedPort = namedPort;
      target.simulated = simulated;
      list.push_back(target);
    }
    return list;
  };
  kqcli::UnitRules rules;
  // Stays on for the whole table, yet --force is expected only where the ports were named by hand.
  rules.force = true;
  // Added once to each command, not once for each unit in it.
  rules.carried = {"--log", "/srv/audit.jsonl"};
  struct Case {
    const char* name;
    std::vector<kqcli::UnitTarget> targets;
    // A list, because one command cannot hold every mix: a --port command carries a single
    // --variant, whereas serial numbers of both variants fit together.
    std::vector<std::string> commands;
  };
  // In the mixed case four units make three commands. 0009, listed last, comes first because the
  // serial number group leads; the two TWIN units share a Ferro command by port, and the Lumen
  // unit gets its own. --all appears only where a command names more than one unit.
  const Case cases[] = {
      {"one unit: its own command", targets({Unit(kVariantFerro, "0002", "0002", "/dev/ttyUSB1")}, false, false),
       {"kq-flash-cli --serial 0002 --yes --log /srv/audit.jsonl"}},
      {"units of both variants named by their serial numbers",
       targets({Unit(kVariantFerro, "0002", "0002", "/dev/ttyUSB1"), Unit(kVariantLumen, "B 7", "B 7", "/dev/ttyUSB2")},
               false, false),
       {"kq-flash-cli --all --serial 0002 --serial 'B 7' --yes --log /srv/audit.jsonl"}},
      {"ports named by hand, forced",
       targets({Unit(kVariantFerro, "", "/dev/pts/1", "/dev/pts/1"), Unit(kVariantFerro, "", "/dev/pts/2", "/dev/pts/2")},
               true, false),
       {"kq-flash-cli --all --variant ferro --port /dev/pts/1 --port /dev/pts/2 --force --yes --log /srv/audit.jsonl"}},
      {"without serial numbers to name them: by the ports of each variant",
       targets({Unit(kVariantFerro, "TWIN", "TWIN@1-2", "/dev/ttyUSB0"), Unit(kVariantFerro, "TWIN", "TWIN@1-3",
                                                                               "/dev/ttyUSB1"),
                Unit(kVariantLumen, "", "@1-4", "/dev/ttyUSB2"), Unit(kVariantFerro, "0009", "0009", "/dev/ttyUSB3")},
               false, false),
       {"kq-flash-cli --serial 0009 --yes --log /srv/audit.jsonl",
        "kq-flash-cli --all --variant ferro --port /dev/ttyUSB0 --port /dev/ttyUSB1 --yes --log /srv/audit.jsonl",
        "kq-flash-cli --variant lumen --port /dev/ttyUSB2 --yes --log /srv/audit.jsonl"}},
      {"simulated units", targets({Unit(kVariantFerro, "SIM-FERRO-1", "SIM-FERRO-1", "/dev/pts/3"),
                                   Unit(kVariantLumen, "SIM-LUMEN-1", "SIM-LUMEN-1", "/dev/pts/4")},
                                  false, true),
       {"kq-flash-cli --simulate --all --serial SIM-FERRO-1 --serial SIM-LUMEN-1 --yes --log /srv/audit.jsonl"}},
      {"none", {}, {}},
  };
  // Comparing the lists checks the number and order of the commands as well as their text; no
  // targets must give no commands.
  for (const Case& c : cases) EXPECT_EQ(kqcli::FinishCommands(c.targets, rules), c.commands) << c.name;
}

TEST(FinishCommand, ShellWordsComeBackUnchanged) {
  // A word with nothing special to the shell stays bare, which keeps the usual command easy to
  // read.
  EXPECT_EQ(kqcli::ShellWord("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(kqcli::ShellWord("a b"), "'a b'");
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added, and the rest reopened: 'it' then \' then 's'.
  EXPECT_EQ(kqcli::ShellWord("it's"), "'it'\\''s'");
  // Within single quotes the shell expands nothing, so the parentheses and the dollar sign arrive
  // as plain characters.
  EXPECT_EQ(kqcli::ShellWord("$(reboot)"), "'$(reboot)'");
  // Left bare, an empty word would vanish from the command, and an option before it would take the
  // next word as its value.
  EXPECT_EQ(kqcli::ShellWord(""), "''");
}

}  // namespace
