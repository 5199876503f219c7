#include "cli/units/unit_target.h"

namespace kqcli {

std::string FinishCommand(const UnitTarget& target, const UnitRules& rules) {
  const UnitEntry& unit = target.unit;
  if (unit.variant == nullptr) return "";
  std::string command = "kq-flash-cli";
  if (target.simulated) command += " --simulate";
  // A serial number that others share, or none, is no name: the label says so.
  const bool bySerial = !target.namedPort && !unit.bridge.serial.empty() && unit.label == unit.bridge.serial;
  if (bySerial) {
    command += " --serial " + ShellWord(unit.bridge.serial);
  } else {
    command += std::string(" --variant ") + unit.variant->option;
    if (!target.simulated) command += " --port " + ShellWord(unit.bridge.devicePath);
    if (rules.force && target.namedPort) command += " --force";
  }
  command += " --yes";
  for (const std::string& word : rules.carried) command += " " + ShellWord(word);
  return command;
}

std::string ShellWord(const std::string& word) {
  static const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-:,=@%";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace kqcli
