/*
 * Turns the command line into an Options value or a one-line usage error. ParseOptions walks the
 * arguments once: SplitValue parts a name from its value, ApplyValue or ApplyFlag checks and
 * stores that option, and its name joins a list of those seen. After the walk CheckCombination
 * judges the options together, using that list where the stored fields no longer tell what was
 * typed. The help text restates rules enforced here, so the two have to change together.
 */
#include "cli/options.h"

#include <algorithm>
#include <initializer_list>
#include <cstring>
#include <vector>

#include "engine/CUSB_Flash.h"
#include "engine/build_date.h"
#include "platform/network_port_name.h"
#include "platform/terminal_text.h"
#include "product/unit_variants.h"

namespace kqcli {
namespace {

// Splits "--name=value" into its two parts; value is null without "=".
const char* SplitValue(const std::string& arg, std::string& name) {
  // The first equals sign splits, so a value may hold more of them: "--port=/dev/a=b" gives
  // "--port" and "/dev/a=b".
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    name = arg;
    return nullptr;
  }
  name = arg.substr(0, eq);
  // Points into arg's own buffer, so it is valid only while arg lives unchanged. "--log=" yields
  // an empty string here, not null, which lets the caller tell an empty value from a missing one.
  return arg.c_str() + eq + 1;
}

// Decides whether ParseOptions may consume the following argument. A new option with a value has
// to be named here and get its own branch in ApplyValue, whose last branch treats any remaining
// name as --port; left out here, it would reach ApplyFlag and be refused as unknown.
bool TakesValue(const std::string& name) {
  return name == "--variant" || name == "--port" || name == "--serial" || name == "--log" || name == "--retry";
}

// A retry count: digits alone, from 0 to kMaxRetries.
constexpr int kMaxRetries = 10;

bool ParseRetries(const std::string& value, int& retries, std::string& error) {
  // The length limit keeps the number small enough for stoi, which throws on overflow. "07" passes
  // and means 7, while "007" is refused for its length.
  const bool digits = !value.empty() && value.size() <= 2 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  // The digit test has to come first: stoi throws on an empty or non-numeric value, and the short
  // circuit keeps such a value from it. "11" passes the digit test and fails the range.
  if (!digits || std::stoi(value) > kMaxRetries) {
    error = "--retry needs a number from 0 to " + std::to_string(kMaxRetries) + ", not '" +
            platform::TerminalText(value, 20) + "'";
    return false;
  }
  retries = std::stoi(value);
  return true;
}

// Checks and stores the value of one option that TakesValue accepts. --retry and --variant judge
// an empty value by their own rules and return early; the other three share the test for emptiness
// below.
bool ApplyValue(const std::string& name, const std::string& value, Options& options,
                std::string& error) {
  if (name == "--retry") return ParseRetries(value, options.retries, error);
  if (name == "--variant") {
    const UnitVariant* variant = FindUnitVariantByOption(value);
    if (variant == nullptr) {
      error = "unknown variant '" + value + "' (use ferro or lumen)";
      return false;
    }
    // Stores the variant's type, not its name; 0 stays reserved for no variant given, which
    // CheckCombination relies on.
    options.variant = variant->type;
    return true;
  }
  if (value.empty()) {
    error = name == "--port" ? "--port needs a device path"
            : name == "--log" ? "--log needs a file name"
                              : "--serial needs a serial number";
    return false;
  }
  if (name == "--serial") {
    // Kept beside the serial number so that later checks ask whether the option was given, not
    // what the text holds.
    options.bySerial = true;
    options.serial = value;
  } else if (name == "--log") {
    options.logPath = value;
  } else {
    // A network port's name is checked here, before anything is looked up.
    platform::NetworkPortName network;
    std::string why;
    // Only a name in network form is parsed; a local device path passes without a look at the
    // device. The parsed parts are dropped, since the list of ports keeps the text as typed.
    if (platform::IsNetworkPortName(value) && !platform::ParseNetworkPortName(value, network, why)) {
      error = "--port " + platform::TerminalText(value, 80) + ": " + why;
      return false;
    }
    // Two runs on one port would fight for it.
    if (std::find(options.ports.begin(), options.ports.end(), value) != options.ports.end()) {
      error = "the port " + platform::TerminalText(value, 80) + " is named twice (one run per port)";
      return false;
    }
    options.ports.push_back(value);
  }
  return true;
}

// Stores one option that takes no value. --check and --yes write the same field, so the later one
// would win; CheckCombination refuses the pair by the list of names seen.
bool ApplyFlag(const std::string& name, Options& options, std::string& error) {
  if (name == "--check") {
    options.offer = Offer::Check;
  } else if (name == "--yes") {
    options.offer = Offer::Yes;
  } else if (name == "--force") {
    options.force = true;
  } else if (name == "--simulate") {
    options.simulate = true;
  } else if (name == "--trace") {
    options.trace = true;
  } else if (name == "--list") {
    options.list = true;
  } else if (name == "--json") {
    options.json = true;
  } else if (name == "--all") {
    options.all = true;
  } else if (name == "--watch") {
    options.watch = true;
  } else if (name == "--quiet") {
    options.quiet = true;
  } else if (name == "--help" || name == "-h") {
    options.help = true;
  } else if (name == "--version") {
    options.version = true;
  } else {
    error = "unknown option '" + name + "'";
    return false;
  }
  return true;
}

bool Seen(const std::vector<std::string>& seen, const std::string& name) {
  return std::find(seen.begin(), seen.end(), name) != seen.end();
}

// The first of others that was given beside option is refused.
bool CheckWithout(const char* option, std::initializer_list<const char*> others,
                  const std::vector<std::string>& seen, std::string& error) {
  // The order of others, not that of the command line, picks the one named: "--list --yes --port
  // X" reports --list and --port, because --port stands first in CheckList's list.
  for (const char* other : others) {
    if (!Seen(seen, other)) continue;
    error = std::string(option) + " and " + other + " exclude each other";
    return false;
  }
  return true;
}

// --list only shows: what would choose or update a unit makes no sense with it.
bool CheckList(const std::vector<std::string>& seen, std::string& error) {
  return CheckWithout("--list", {"--port", "--serial", "--all", "--watch", "--retry", "--check", "--yes", "--force", "--log"},
                      seen, error);
}

// A station takes the units the system's bridges bring: nothing that names
// or simulates units goes with it.
bool CheckWatch(const std::vector<std::string>& seen, std::string& error) {
  // --force is listed because it needs --port, which a station refuses. --retry, --log, --check
  // and --yes stay allowed, since they say how a unit is run and not which one.
  return CheckWithout("--watch", {"--port", "--serial", "--all", "--simulate", "--force"}, seen, error);
}

// Combinations that no single option can reject by itself.
bool CheckCombination(const Options& options, const std::vector<std::string>& seen,
                      std::string& error) {
  // Returns at once, as CheckList already refuses the options that the rules below are about,
  // --watch among them.
  if (options.list) return CheckList(seen, error);
  // A station that passes goes on to the rules below, because --check with --yes must be refused
  // for it too.
  if (options.watch && !CheckWatch(seen, error)) return false;
  const bool port = !options.ports.empty();
  // The first rule that matches supplies the message, so the order decides what the user reads.
  // Two ports with --serial and without --all are reported as --port given twice, not as a clash
  // with --serial.
  if (options.ports.size() > 1 && !options.all) {
    error = "option '--port' given twice (several ports go with --all)";
  } else if (options.bySerial && options.all) {
    error = "--serial and --all exclude each other";
  } else if (port && options.bySerial) {
    error = "--port and --serial exclude each other";
  } else if (Seen(seen, "--check") && Seen(seen, "--yes")) {
    error = "--check and --yes exclude each other";
  } else if (port && options.variant == 0) {
    error = "--port needs --variant ferro or --variant lumen";
  } else if (port && options.simulate) {
    error = "--port and --simulate exclude each other";
  } else if (options.force && !port) {
    error = "--force only goes with --port (a unit found by its USB identifiers is of its variant)";
  } else {
    return true;
  }
  return false;
}

}  // namespace

// Everything is collected in a local value and assigned at the end, so a failure leaves the
// caller's options unchanged and a success replaces them whole, resetting fields that were not
// given to their defaults.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  Options parsed;
  std::vector<std::string> seen;  // each option once: a second one would override it unseen
  for (int i = 1; i < argc; ++i) {
    // A null entry becomes an empty argument, which the next test refuses instead of building a
    // string from null.
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.rfind("-", 0) != 0 || arg == "-") {
      error = "unexpected argument '" + arg + "'";
      return false;
    }
    std::string name;
    const char* inlineValue = SplitValue(arg, name);
    // Done before the test for repeats, so "-h --help" counts as the same option given twice.
    if (name == "-h") name = "--help";
    // Several ports name several units, which only --all takes (checked below).
    if (Seen(seen, name) && name != "--port") {
      error = "option '" + name + "' given twice";
      return false;
    }
    if (TakesValue(name)) {
      // Only the form without an equals sign needs a following argument; "--log=" goes on to
      // ApplyValue, which refuses the empty name there.
      if (inlineValue == nullptr && i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // The next argument is taken as it stands, even with a leading dash: "--log --json" names a
      // file "--json" and does not switch JSON on. Advancing i keeps the loop from reading the
      // value as an option.
      const std::string value = inlineValue ? inlineValue : argv[++i];
      if (!ApplyValue(name, value, parsed, error)) return false;
      seen.push_back(name);
      continue;
    }
    // Tested against null and not for emptiness, so "--json=" is refused as well.
    if (inlineValue != nullptr) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    if (!ApplyFlag(name, parsed, error)) return false;
    seen.push_back(name);
  }
  // With --help or --version a clash between options does not matter, so "--help --list --all"
  // still passes. Errors in a single option were returned earlier: "--help --retry 99" fails.
  if (!parsed.help && !parsed.version && !CheckCombination(parsed, seen, error)) {
    return false;
  }
  options = parsed;
  return true;
}

// One string literal, joined from its pieces at compile time, so the caller must not free it. The
// retry limit is written out as 10 and does not follow kMaxRetries.
const char* HelpText() {
  return "Usage: kq-flash-cli [--variant ferro|lumen] [--port PATH [--force] | --serial SN | --all]\n"
         "                    [--check | --yes] [--retry N] [--simulate] [--trace] [--json]\n"
         "                    [--log FILE] [--quiet]\n"
         "       kq-flash-cli --watch [--variant ferro|lumen] [--check | --yes] [--retry N]\n"
         "                    [--trace] [--json] [--log FILE] [--quiet]\n"
         "       kq-flash-cli --list [--json] [--variant ferro|lumen] [--simulate]\n"
         "       kq-flash-cli --help | --version\n"
         "\n"
         "Checks a KQ converter unit, then verifies its configuration flash or updates\n"
         "it. Standard output carries the log, line for line as the window shows it.\n"
         "Verification only reads the flash and is always done where it is offered;\n"
         "programming (erase, program, verify) needs --yes or a \"y\" at the prompt.\n"
         "\n"
         "  --variant ferro|lumen  work on variant A (KQ Ferro) or B (KQ Lumen); without\n"
         "                         it both are looked for and A is taken when both answer\n"
         "  --port PATH            use this serial device for the variant instead of\n"
         "                         looking for the unit's USB bridge (needs --variant);\n"
         "                         rfc2217://HOST:PORT is a serial port on another\n"
         "                         machine, served over RFC 2217 (e.g. by ser2net);\n"
         "                         a unit whose flash holds the other variant's image is\n"
         "                         not erased\n"
         "  --force                with --port: program the unit even when its flash\n"
         "                         holds the other variant's image\n"
         "  --check                stop at the first offer: read the unit's build, but\n"
         "                         neither read nor program its flash\n"
         "  --yes                  program without asking where programming is offered;\n"
         "                         without --check or --yes the program asks on a\n"
         "                         terminal, and stops without programming where there\n"
         "                         is none\n"
         "  --serial SN            the unit whose USB bridge reports exactly this serial\n"
         "                         number (its variant from the bridge; --variant, if\n"
         "                         given, must agree); see --list\n"
         "  --all                  update every attached unit (of --variant), or every\n"
         "                         --port given (several may be, each port once), at\n"
         "                         once, each under the rules above, except that nobody\n"
         "                         is asked:\n"
         "                         without --yes programming is not done; log lines are\n"
         "                         marked with the unit's serial number and a summary\n"
         "                         follows\n"
         "  --watch                a station: update every unit (of --variant) attached\n"
         "                         now and each one plugged in later, each at once on\n"
         "                         its own under the rules of --all, until Ctrl-C; a\n"
         "                         unit that stays plugged is not updated again, one\n"
         "                         unplugged and plugged in again is; a line per unit\n"
         "                         found and ended, and a tally\n"
         "  --retry N              run a unit whose update failed on the line (a\n"
         "                         time-out, a reception error) again from the start,\n"
         "                         up to N times (0 to 10; 0 unless given); a refusal\n"
         "                         by the unit is not retried\n"
         "  --list                 list the attached units: variant, device, serial\n"
         "                         number, USB bus path, by-id link; status 1 with none\n"
         "  --json                 standard output carries JSON instead of the log: with\n"
         "                         --list one array, else one event object per line\n"
         "  --log FILE             append one JSON line per unit run to FILE (an audit\n"
         "                         trail; several runs may share it); the run does not\n"
         "                         start when FILE cannot be opened, and a unit whose\n"
         "                         line cannot be written counts as failed\n"
         "  --quiet                no progress display: on a terminal, standard error\n"
         "                         shows a line per unit while it erases, programs or\n"
         "                         verifies (not for a single unit whose log goes to\n"
         "                         the terminal: its dots show the progress there)\n"
         "  --simulate             work on the built-in simulated units (no hardware):\n"
         "                         two, one of each variant; --all updates both\n"
         "  --trace                write the trace lines to standard error\n"
         "  --help                 show this text\n"
         "  --version              show the version and its date\n"
         "\n"
         "Exit status:\n"
         "  0    the flash was verified equal to the carried image in this run (the End\n"
         "       line)\n"
         "  1    error: an error line in the log, a port that would not open, a unit\n"
         "       whose flash holds the other variant's image, this run's own\n"
         "       programming that did not verify, or an audit line that could not be\n"
         "       written; standard error says why\n"
         "  2    programming is needed (the build is not the expected one, or the flash\n"
         "       differs from the carried image) and was not taken\n"
         "  3    --check: the unit runs the expected build; its flash was not read\n"
         "  64   usage error: nothing was sent to any unit\n"
         "  129  ended by a hang-up (SIGHUP)\n"
         "  130  interrupted by Ctrl-C (SIGINT)\n"
         "  143  ended by SIGTERM\n"
         "\n"
         "With --all the status is 0 when every unit verified, else the highest of the\n"
         "units' statuses in the order 1, 2, 3. A station (--watch) ends by Ctrl-C,\n"
         "SIGTERM or SIGHUP, with 0 when every unit of its session verified, else by\n"
         "the rule of --all (a unit it stopped counts as failed; no unit at all is 1).\n"
         "After any interruption the ports are free at once; a failure or an\n"
         "interruption while a unit's flash was being erased or programmed says how to\n"
         "finish the update.\n";
}

std::string VersionText() {
  // Both macros have to be string literals, because they are joined to their neighbours at compile
  // time.
  return std::string("kq-flash-cli " KQ_VERSION_TEXT " " KQ_BUILD_DATE_TEXT "\n");
}

}  // namespace kqcli
