#include "cli/options.h"

#include <cstring>

#include "engine/CUSB_Flash.h"
#include "engine/build_date.h"
#include "platform/unit_variants.h"

namespace kqcli {
namespace {

// Splits "--name=value" into its two parts; value is null without "=".
const char* SplitValue(const std::string& arg, std::string& name) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    name = arg;
    return nullptr;
  }
  name = arg.substr(0, eq);
  return arg.c_str() + eq + 1;
}

bool TakesValue(const std::string& name) { return name == "--variant" || name == "--port"; }

bool ApplyValue(const std::string& name, const std::string& value, Options& options,
                std::string& error) {
  if (name == "--variant") {
    const UnitVariant* variant = FindUnitVariantByOption(value);
    if (variant == nullptr) {
      error = "unknown variant '" + value + "' (use ferro or lumen)";
      return false;
    }
    options.variant = variant->type;
    return true;
  }
  if (value.empty()) {
    error = "--port needs a device path";
    return false;
  }
  options.port = value;
  return true;
}

bool ApplyFlag(const std::string& name, Options& options, std::string& error) {
  if (name == "--check") {
    options.offer = Offer::Check;
  } else if (name == "--yes") {
    options.offer = Offer::Yes;
  } else if (name == "--simulate") {
    options.simulate = true;
  } else if (name == "--trace") {
    options.trace = true;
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

// Combinations that no single option can reject by itself.
bool CheckCombination(const Options& options, bool sawCheck, bool sawYes, std::string& error) {
  if (sawCheck && sawYes) {
    error = "--check and --yes exclude each other";
  } else if (!options.port.empty() && options.variant == 0) {
    error = "--port needs --variant ferro or --variant lumen";
  } else if (!options.port.empty() && options.simulate) {
    error = "--port and --simulate exclude each other";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  Options parsed;
  bool sawCheck = false;
  bool sawYes = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (arg.rfind("-", 0) != 0 || arg == "-") {
      error = "unexpected argument '" + arg + "'";
      return false;
    }
    std::string name;
    const char* inlineValue = SplitValue(arg, name);
    if (TakesValue(name)) {
      if (inlineValue == nullptr && i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      const std::string value = inlineValue ? inlineValue : argv[++i];
      if (!ApplyValue(name, value, parsed, error)) return false;
      continue;
    }
    if (inlineValue != nullptr) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    if (!ApplyFlag(name, parsed, error)) return false;
    sawCheck = sawCheck || name == "--check";
    sawYes = sawYes || name == "--yes";
  }
  if (!parsed.help && !parsed.version && !CheckCombination(parsed, sawCheck, sawYes, error)) {
    return false;
  }
  options = parsed;
  return true;
}

const char* HelpText() {
  return "Usage: kq-flash-cli [--variant ferro|lumen] [--port PATH] [--check | --yes]\n"
         "                    [--simulate] [--trace]\n"
         "       kq-flash-cli --help | --version\n"
         "\n"
         "Checks a KQ converter unit, then verifies its configuration flash or updates\n"
         "it. Standard output carries the log, line for line as the window shows it.\n"
         "\n"
         "  --variant ferro|lumen  work on variant A (KQ Ferro) or B (KQ Lumen); without\n"
         "                         it both are looked for and A is taken when both answer\n"
         "  --port PATH            use this serial device for the variant instead of\n"
         "                         looking for the unit's USB bridge (needs --variant)\n"
         "  --check                stop where verification or programming is offered\n"
         "  --yes                  go on at once where either is offered; without --check\n"
         "                         or --yes the program asks on a terminal, else it stops\n"
         "  --simulate             work on the built-in simulated units (no hardware)\n"
         "  --trace                write the trace lines to standard error\n"
         "  --help                 show this text\n"
         "  --version              show the version and its date\n"
         "\n"
         "Exit status:\n"
         "  0    the flash was verified (the End line), or the run stopped where\n"
         "       verification was offered: the unit runs the expected build\n"
         "  1    an error line was printed, or the verification that followed this\n"
         "       run's own programming failed (a run programs at most once)\n"
         "  2    the run stopped where programming was offered and not taken: the unit\n"
         "       is not up to date, or its flash differs from the carried image\n"
         "  64   usage error: nothing was sent to any unit\n"
         "  130  interrupted by Ctrl-C; the port is released at once\n";
}

std::string VersionText() {
  return std::string("kq-flash-cli " KQ_VERSION_TEXT " " KQ_BUILD_DATE_TEXT "\n");
}

}  // namespace kqcli
