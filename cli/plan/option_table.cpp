#include "cli/plan/option_table.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "platform/network_port_name.h"
#include "platform/terminal_text.h"
#include "product/unit_variants.h"

namespace kqcli {
namespace {

// A retry count: digits alone, from 0 to kMaxRetries.
constexpr int kMaxRetries = 10;

// A value that may not be empty; what: how the usage error names it.
bool Given(const std::string& value, const char* option, const char* what, std::string& error) {
  if (!value.empty()) return true;
  error = std::string(option) + " needs " + what;
  return false;
}

bool ApplyVariant(const std::string& value, Options& options, std::string& error) {
  const UnitVariant* variant = FindUnitVariantByOption(value);
  if (variant == nullptr) {
    error = "unknown variant '" + value + "' (use ferro or lumen)";
    return false;
  }
  options.variant = VariantChoice::Of(*variant);
  return true;
}

// A network port's name, or one nearly so, is checked before anything is
// looked up: a name without the scheme would be taken for a missing device.
bool NetworkNameFits(const std::string& value, std::string& error) {
  const std::string opening = "--port " + platform::TerminalText(value, 80) + ": ";
  platform::NetworkPortName network;
  std::string why;
  if (platform::IsNetworkPortName(value) && !platform::ParseNetworkPortName(value, network, why)) {
    error = opening + why;
    return false;
  }
  std::string form;
  if (!platform::NearNetworkPortName(value, form)) return true;
  const std::string pattern = std::string(platform::kNetworkPortScheme) + "HOST:PORT";
  error = opening + "a port on another machine is named " + pattern;
  if (form != pattern) error += ": use " + platform::TerminalText(form, 300);
  return false;
}

bool ApplyPort(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--port", "a device path", error)) return false;
  if (!NetworkNameFits(value, error)) return false;
  // Two runs on one port would fight for it.
  if (std::find(options.ports.begin(), options.ports.end(), value) != options.ports.end()) {
    error = "the port " + platform::TerminalText(value, 80) + " is named twice (one run per port)";
    return false;
  }
  options.ports.push_back(value);
  return true;
}

bool ApplySerial(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--serial", "a serial number", error)) return false;
  if (std::find(options.serials.begin(), options.serials.end(), value) != options.serials.end()) {
    error = "the serial number " + platform::TerminalText(value, 80) + " is named twice";
    return false;
  }
  options.serials.push_back(value);
  return true;
}

bool ApplyRetry(const std::string& value, Options& options, std::string& error) {
  const bool digits = !value.empty() && value.size() <= 2 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(value) > kMaxRetries) {
    error = "--retry needs a number from 0 to " + std::to_string(kMaxRetries) + ", not '" +
            platform::TerminalText(value, 20) + "'";
    return false;
  }
  options.retries = std::stoi(value);
  return true;
}

bool ApplyLog(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--log", "a file name", error)) return false;
  options.logPath = value;
  return true;
}

bool ApplyCheck(const std::string&, Options& options, std::string&) {
  options.offer = Offer::Check;
  return true;
}

bool ApplyYes(const std::string&, Options& options, std::string&) {
  options.offer = Offer::Yes;
  return true;
}

constexpr unsigned kUpdates = kFormRun | kFormWatch;  // what updates units, alone or as a station

// clang-format off
const OptionRow kOptions[] = {
    {.name = "--variant", .value = "ferro|lumen", .forms = kUpdates | kFormList, .apply = ApplyVariant,
     .help = "work on variant A (KQ Ferro) or B (KQ Lumen); without\n"
             "it both are looked for and A is taken when both answer"},
    {.name = "--port", .value = "PATH", .forms = kFormRun, .choice = "unit", .excludes = "--serial --simulate",
     .needs = {"--variant", "--port needs --variant ferro or --variant lumen"},
     .repeats = {"--all", "several ports go with --all"}, .apply = ApplyPort,
     .help = "use this serial device for the variant instead of\n"
             "looking for the unit's USB bridge (needs --variant);\n"
             "rfc2217://HOST:PORT is a serial port on another\n"
             "machine, served over RFC 2217 (e.g. by ser2net);\n"
             "a unit whose flash holds the other variant's image is\n"
             "not erased"},
    {.name = "--force", .forms = kFormRun, .within = "--port",
     .needs = {"--port", "--force only goes with --port (a unit found by its USB identifiers is of its variant)"},
     .flag = &Options::force,
     .help = "with --port: program the unit even when its flash\n"
             "holds the other variant's image"},
    {.name = "--check", .forms = kUpdates, .choice = "offer", .excludes = "--yes", .apply = ApplyCheck,
     .help = "stop at the first offer: read the unit's build, but\n"
             "neither read nor program its flash"},
    {.name = "--yes", .forms = kUpdates, .choice = "offer", .apply = ApplyYes,
     .help = "program without asking where programming is offered;\n"
             "without --check or --yes the program asks on a\n"
             "terminal, and stops without programming where there\n"
             "is none"},
    {.name = "--serial", .value = "SN", .forms = kFormRun, .choice = "unit",
     .repeats = {"--all", "several serial numbers go with --all"}, .apply = ApplySerial,
     .help = "the unit whose USB bridge reports exactly this serial\n"
             "number (its variant from the bridge; --variant, if\n"
             "given, must agree); see --list; with --all, several\n"
             "may be given, each once"},
    {.name = "--all", .forms = kFormRun, .choice = "unit", .flag = &Options::all,
     .help = "update every attached unit (of --variant), or every\n"
             "--port or --serial given (several may be, each\n"
             "once), at once, each under the rules above, except\n"
             "that nobody is asked: without --yes programming is\n"
             "not done; log lines are marked with the unit's serial\n"
             "number, a summary follows, and one command that\n"
             "finishes every unit left incomplete"},
    {.name = "--watch", .forms = kFormWatch, .leads = true, .flag = &Options::watch,
     .help = "a station: update every unit (of --variant) attached\n"
             "now and each one plugged in later, each at once on\n"
             "its own under the rules of --all, until Ctrl-C; a\n"
             "unit that stays plugged is not updated again, one\n"
             "unplugged and plugged in again is; a line per unit\n"
             "found and ended, and a tally of units (each by its\n"
             "last run) and of runs, also when it ends"},
    {.name = "--retry", .value = "N", .forms = kUpdates, .apply = ApplyRetry, .carry = Carry::Value,
     .help = "run a unit whose update failed on the line (a\n"
             "time-out, a reception error) again from the start,\n"
             "up to N times (0 to 10; 0 unless given); a refusal\n"
             "by the unit is not retried"},
    {.name = "--list", .forms = kFormList, .leads = true, .flag = &Options::list,
     .help = "list the attached units: variant, device, serial\n"
             "number, USB bus path, by-id link; status 1 with none"},
    {.name = "--simulate", .forms = kUpdates | kFormList, .flag = &Options::simulate,
     .help = "work on the built-in simulated units (no hardware):\n"
             "two, one of each variant; --all updates both; with\n"
             "--watch, units that come and go as on a production\n"
             "line (one pulled out while it is programmed and\n"
             "plugged in again)"},
    {.name = "--trace", .forms = kUpdates | kFormList, .flag = &Options::trace,
     .help = "write the trace lines to standard error"},
    {.name = "--json", .forms = kUpdates | kFormList, .flag = &Options::json,
     .help = "standard output carries JSON instead of the log: with\n"
             "--list one array, else one event object per line"},
    {.name = "--log", .value = "FILE", .forms = kUpdates, .apply = ApplyLog, .carry = Carry::Path,
     .help = "append one JSON line per unit run to FILE (an audit\n"
             "trail; several runs may share it); the run does not\n"
             "start when FILE cannot be opened, and a unit whose\n"
             "line cannot be written counts as failed"},
    {.name = "--quiet", .forms = kUpdates | kFormList, .flag = &Options::quiet,
     .help = "leave out the progress display, the line per unit\n"
             "that standard error otherwise shows on a terminal\n"
             "while the unit erases, programs or verifies (a\n"
             "single unit whose log goes to the terminal has none:\n"
             "its dots show the progress there)"},
    {.name = "--help", .forms = kFormInfo, .leads = true, .alias = "-h", .choice = "info", .flag = &Options::help,
     .help = "show this text"},
    {.name = "--version", .forms = kFormInfo, .leads = true, .choice = "info", .flag = &Options::version,
     .help = "show the version and its date"},
};
// clang-format on

}  // namespace

std::span<const OptionRow> OptionTable() { return kOptions; }

const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name || (row.alias != nullptr && name == row.alias)) return &row;
  }
  return nullptr;
}

bool Excludes(const OptionRow& row, const std::string& option) {
  if (row.excludes == nullptr) return false;
  std::istringstream words(row.excludes);
  return std::find(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>(), option) !=
         std::istream_iterator<std::string>();
}

}  // namespace kqcli
