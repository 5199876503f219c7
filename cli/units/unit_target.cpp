#include "cli/units/unit_target.h"

#include <map>

namespace kqcli {
namespace {

// A serial number that others share, or none, is no name: the label says so.
bool NamedBySerial(const UnitTarget& target) {
  const UnitEntry& unit = target.unit;
  return !target.namedPort && !unit.bridge.serial.empty() && unit.label == unit.bridge.serial;
}

// The program as the command must name it.
std::string ProgramWords(const UnitTarget& target) {
  return target.simulated ? "kq-flash-cli --simulate" : "kq-flash-cli";
}

// What every finishing command ends with: the answer, and the run's trail.
std::string Tail(const UnitRules& rules) {
  std::string tail = " --yes";
  for (const std::string& word : rules.carried) tail += " " + ShellWord(word);
  return tail;
}

// Several units of one run at once: by serial numbers, or by the ports of one variant.
std::string AllBySerial(const std::vector<const UnitTarget*>& group, const UnitRules& rules) {
  std::string command = ProgramWords(*group.front()) + " --all";
  for (const UnitTarget* target : group) command += " --serial " + ShellWord(target->unit.bridge.serial);
  return command + Tail(rules);
}

std::string AllByPort(const std::vector<const UnitTarget*>& group, const UnitRules& rules) {
  const UnitTarget& first = *group.front();
  std::string command = ProgramWords(first) + " --all --variant " + first.unit.variant->option;
  for (const UnitTarget* target : group) command += " --port " + ShellWord(target->unit.bridge.devicePath);
  if (rules.force && first.namedPort) command += " --force";
  return command + Tail(rules);
}

}  // namespace

std::string FinishCommand(const UnitTarget& target, const UnitRules& rules) {
  const UnitEntry& unit = target.unit;
  // A station's simulated unit lives in that station alone: no command reaches it.
  if (unit.variant == nullptr || (target.simulated && target.station)) return "";
  std::string command = ProgramWords(target);
  if (NamedBySerial(target)) {
    command += " --serial " + ShellWord(unit.bridge.serial);
  } else {
    command += std::string(" --variant ") + unit.variant->option;
    if (!target.simulated) command += " --port " + ShellWord(unit.bridge.devicePath);
    if (rules.force && target.namedPort) command += " --force";
  }
  return command + Tail(rules);
}

std::vector<std::string> FinishCommands(const std::vector<UnitTarget>& targets, const UnitRules& rules) {
  std::vector<const UnitTarget*> bySerial;
  std::map<std::string, std::vector<const UnitTarget*>> byPort;  // by variant
  std::vector<const UnitTarget*> alone;  // a simulated unit without a serial number has no port to name
  for (const UnitTarget& target : targets) {
    if (target.unit.variant == nullptr) continue;
    if (NamedBySerial(target)) {
      bySerial.push_back(&target);
    } else if (target.simulated) {
      alone.push_back(&target);
    } else {
      byPort[target.unit.variant->option].push_back(&target);
    }
  }
  std::vector<std::string> commands;
  const auto add = [&](const std::vector<const UnitTarget*>& group, auto several) {
    if (group.size() == 1) commands.push_back(FinishCommand(*group.front(), rules));
    if (group.size() > 1) commands.push_back(several(group, rules));
  };
  add(bySerial, AllBySerial);
  for (const auto& [variant, group] : byPort) add(group, AllByPort);
  for (const UnitTarget* target : alone) commands.push_back(FinishCommand(*target, rules));
  return commands;
}

std::string ShellWord(const std::string& word) {
  static const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-:,=@%";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace kqcli
