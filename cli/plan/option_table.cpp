/*
 * Holds the static table of the program's options and the functions that check one option's value
 * and store it in Options. A row either points at a bool member to set or names an apply function,
 * which returns false with a one-line reason in error. An apply function sees its own value and
 * what earlier options left in Options, so it can refuse a port named twice; rules between
 * different options stand in the rows as data (excludes, needs, repeats) and are not checked by
 * the apply functions. FindOption and Excludes are the lookups on the rows. Checks that need the
 * files, the devices or the whole set of options wait for MakePlan.
 */
#include "cli/plan/option_table.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "cli/plan/http_address.h"
#include "cli/plan/time_bound.h"
#include "platform/network_port_name.h"
#include "platform/terminal_text.h"
#include "product/unit_variants.h"

namespace kqcli {
namespace {

// A retry count: digits alone, from 0 to kMaxRetries.
constexpr int kMaxRetries = 10;

// A value that may not be empty; what: how the usage error names it.
bool Given(const std::string& value, const char* option, const char* what, std::string& error) {
  // An empty value can be typed, as in --log "", and would look the same in Options as an option
  // that was not given. The message names the option but not the value, which for --from or
  // --forward-records may hold a password.
  if (!value.empty()) return true;
  error = std::string(option) + " needs " + what;
  return false;
}

bool ApplyVariant(const std::string& value, Options& options, std::string& error) {
  // The product's variant table decides which names exist; a null result means that it has none
  // for this value. The names in the message below are written out by hand, so a new variant has
  // to be added there and in the row's placeholder too.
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
  // Begins each of the messages below. The value comes from the command line and may hold any
  // bytes, so it goes through TerminalText before it is printed.
  const std::string opening = "--port " + platform::TerminalText(value, 80) + ": ";
  platform::NetworkPortName network;
  std::string why;
  // A name that has the network form but does not parse ends here with the parser's own reason.
  // The parsed result is dropped: only the verdict matters, and Options keeps the text as typed.
  if (platform::IsNetworkPortName(value) && !platform::ParseNetworkPortName(value, network, why)) {
    error = opening + why;
    return false;
  }
  std::string form;
  // Local device paths and well-formed network names both get this far, and both are accepted when
  // the name is not a near miss. For a near miss, form receives the spelling to suggest.
  if (!platform::NearNetworkPortName(value, form)) return true;
  const std::string pattern = std::string(platform::kNetworkPortScheme) + "HOST:PORT";
  error = opening + "a port on another machine is named " + pattern;
  // When form is only the general pattern, the sentence has already said it, and repeating it as a
  // suggestion would add nothing.
  if (form != pattern) error += ": use " + platform::TerminalText(form, 300);
  return false;
}

// The order matters for the message: an empty value is reported as missing, a misspelt network
// name as such, and only a name that passes both is compared with the ports given before.
bool ApplyPort(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--port", "a device path", error)) return false;
  if (!NetworkNameFits(value, error)) return false;
  // Two runs on one port would fight for it.
  if (std::find(options.ports.begin(), options.ports.end(), value) != options.ports.end()) {
    // This comparison is of the text as typed. Two different names of one device, such as a by-id
    // link and its node, pass here and are caught by PortsDistinct when the plan is made.
    error = "the port " + platform::TerminalText(value, 80) + " is named twice (one run per port)";
    return false;
  }
  // Called once for each --port, so the list keeps the order of the command line. That a second
  // one needs --all is a rule of the row (repeats), not of this function.
  options.ports.push_back(value);
  return true;
}

bool ApplySerial(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--serial", "a serial number", error)) return false;
  // Serial numbers are compared byte for byte, so two that differ only in case count as two units.
  // Neither is looked for among the attached bridges here.
  if (std::find(options.serials.begin(), options.serials.end(), value) != options.serials.end()) {
    error = "the serial number " + platform::TerminalText(value, 80) + " is named twice";
    return false;
  }
  options.serials.push_back(value);
  return true;
}

bool ApplyRetry(const std::string& value, Options& options, std::string& error) {
  // Two characters are enough for the limit of 10 and keep std::stoi in range. Signs and blanks
  // are no digits, so +3 and -1 are refused; 07 is accepted as 7, while 007 is too long. Raising
  // kMaxRetries above 99 would need a longer limit here.
  const bool digits = !value.empty() && value.size() <= 2 &&
                      value.find_first_not_of("0123456789") == std::string::npos;
  // digits must be tested first: std::stoi throws on text without a number, and the short circuit
  // keeps such text away from it. 11 passes the digit test and fails the range.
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
  // Only the text is stored; the file is not opened here. Carry::Path in the row marks it to be
  // made absolute for a finishing command, so the relative path stays as given in logPath.
  options.logPath = value;
  return true;
}

bool ApplyHttp(const std::string& value, Options& options, std::string& error) {
  // Parsed only to report a malformed address as a usage error at this option. The result is
  // thrown away and the text kept, because ServeOf parses the same text again when it fills the
  // plan; both go through ParseHttpAddress, so they cannot disagree on the form.
  HttpAddress address;
  if (!ParseHttpAddress(value, address, error)) return false;
  options.http = value;
  return true;
}

bool ApplyTokenFile(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--http-token-file", "a file name", error)) return false;
  // The path alone is kept. ReadToken opens the file later, from MakePlan, so an unreadable file
  // or a short token is reported there and not while the options are read.
  options.httpTokenFile = value;
  return true;
}

bool ApplyUsbPath(const std::string& value, Options& options, std::string& error) {
  // Tests the form only: 1-1.2 is accepted whether or not a unit is on that port. Whether the
  // system can tell bus paths at all is asked later, in UsbPathsAllowed.
  if (!IsUsbBusPath(value)) {
    error = "--usb-path needs a USB bus path as --list shows it (e.g. 1-1.2), not '" +
            platform::TerminalText(value, 40) + "'";
    return false;
  }
  if (std::find(options.usbPaths.begin(), options.usbPaths.end(), value) != options.usbPaths.end()) {
    // The value can be printed as it is: having passed IsUsbBusPath, it consists of digits, one
    // dash and dots.
    error = "the USB bus path " + value + " is named twice";
    return false;
  }
  options.usbPaths.push_back(value);
  return true;
}

bool ApplyRecords(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--records", "a file name", error)) return false;
  // One field with two uses: for a run it is the store that is written, for a report or a history
  // the store that is read. MakePlan tells them apart by whether a report is active.
  options.recordsPath = value;
  return true;
}

bool ApplyForward(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--forward-records", "a connection string or postgresql:// URI", error)) return false;
  // The connection string is stored unparsed, so a mistake in it does not show as a usage error
  // here. It may carry a password; keep it out of any message added to this function.
  options.forwardUrl = value;
  return true;
}

bool ApplyStationName(const std::string& value, Options& options, std::string& error) {
  // An empty name is refused because an empty stationName already has a meaning: MakePlan then
  // takes the machine's name.
  if (!Given(value, "--station-name", "a name", error)) return false;
  options.stationName = value;
  return true;
}

bool ApplyHistory(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--history", "a serial number", error)) return false;
  // One option sets two fields, which is why the row has an apply function and not a flag. Since
  // the value was checked first, history is never set here with an empty serial number.
  options.history = true;
  options.historySerial = value;
  return true;
}

bool ApplyFrom(const std::string& value, Options& options, std::string& error) {
  if (!Given(value, "--from", "a connection string or postgresql:// URI", error)) return false;
  // Kept apart from forwardUrl although both name a database: this one is read by a report, the
  // other is written beside the runs. MakePlan accepts either this or recordsPath as the source of
  // a report.
  options.fromUrl = value;
  return true;
}

bool ApplySince(const std::string& value, Options& options, std::string& error) {
  // The parser writes the bound straight into options.since, in the form it chooses, so the text
  // as typed is not kept.
  if (ParseTimeBound(value, options.since, error)) return true;
  // ParseTimeBound serves both bounds and does not know which option it was called for, so the
  // name is put in front of its reason here.
  error = "--since " + error;
  return false;
}

bool ApplyUntil(const std::string& value, Options& options, std::string& error) {
  // As for --since, but into the other bound. The two are not compared with each other here, since
  // either may come first on the command line.
  if (ParseTimeBound(value, options.until, error)) return true;
  error = "--until " + error;
  return false;
}

bool ApplyStation(const std::string& value, Options& options, std::string& error) {
  // An empty stationFilter is what Options holds when no station was asked for, so an explicit
  // empty name is refused instead of passing for that.
  if (!Given(value, "--station", "a station's name", error)) return false;
  options.stationFilter = value;
  return true;
}

bool ApplyFormat(const std::string& value, Options& options, std::string& error) {
  // The match is exact, so CSV in capitals is unknown. A new format has to be added to this list,
  // to the message below and to the row's placeholder; table is also the default in Options.
  for (const char* format : {"table", "csv", "json", "junit"}) {
    if (value != format) continue;
    options.format = value;
    return true;
  }
  error = "unknown format '" + platform::TerminalText(value, 20) + "' (use table, csv, json or junit)";
  return false;
}

bool ApplyCheck(const std::string&, Options& options, std::string&) {
  // The option takes no value, so the first parameter is unused. It has an apply function because
  // offer is an enum, and the row's flag can only point at a bool.
  options.offer = Offer::Check;
  return true;
}

bool ApplyYes(const std::string&, Options& options, std::string&) {
  // Writes the same field as --check, so the later of the two would win if both got through. The
  // exclusion in the --check row is what rules that out; Offer::Ask remains when neither is given.
  options.offer = Offer::Yes;
  return true;
}

// The forms are bits, so they combine with |: 1 | 2 gives 3 here, and rows that also belong to
// --list add 4 to make 7. A row is tested for a form with &.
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
    {.name = "--usb-path", .value = "BUS-PORT", .forms = kUpdates, .excludes = "--port --serial --simulate",
     .many = true, .apply = ApplyUsbPath,
     .help = "with --watch or --all: only the units on these USB\n"
             "ports (the bus path as --list shows it, e.g. 1-1.2;\n"
             "may be given several times); a unit on another port\n"
             "is shown as skipped and nothing is sent to it"},
    {.name = "--http", .value = "HOST:PORT", .forms = kUpdates, .apply = ApplyHttp,
     .help = "with --watch or --all: serve a live page of the units,\n"
             "an API and metrics on HOST:PORT (e.g. 127.0.0.1:8421;\n"
             "port 0: any free one); an address beyond the loopback\n"
             "needs --http-token-file"},
    {.name = "--http-token-file", .value = "FILE", .forms = kUpdates,
     .needs = {"--http", "--http-token-file goes with --http"}, .apply = ApplyTokenFile,
     .help = "the API and the metrics ask for the token in FILE (at\n"
             "least 32 characters) as \"Authorization: Bearer\""},
    {.name = "--http-open-metrics", .forms = kUpdates,
     .needs = {"--http-token-file", "--http-open-metrics goes with --http-token-file"},
     .flag = &Options::httpOpenMetrics,
     .help = "with a token: /healthz and /metrics answer without it"},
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
    {.name = "--records", .value = "FILE", .forms = kUpdates | kFormReport, .choice = "store",
     .excludes = "--from", .apply = ApplyRecords, .carry = Carry::Path,
     .help = "keep a record of every unit run in the SQLite file FILE\n"
             "(created where it is missing), committed before the\n"
             "unit's end is final; the run does not start when FILE\n"
             "cannot be opened, and a unit whose record cannot be\n"
             "written counts as failed. With --report or --history:\n"
             "the records to read"},
    {.name = "--forward-records", .value = "URL", .forms = kUpdates,
     .needs = {"--records", "--forward-records needs --records FILE (records are kept there first)"},
     .apply = ApplyForward,
     .help = "forward the records to the line's PostgreSQL database\n"
             "(a libpq connection string or postgresql:// URI),\n"
             "beside the runs: a database that is down holds up no\n"
             "unit; what waits is sent when it is back, also at the\n"
             "next start; its password is never shown"},
    {.name = "--station-name", .value = "NAME", .forms = kUpdates,
     .needs = {"--records", "--station-name names the station in its records: it needs --records FILE"},
     .apply = ApplyStationName, .carry = Carry::Value,
     .help = "the station's name in its records (this machine's name\n"
             "unless given)"},
    {.name = "--report", .forms = kFormReport, .leads = true, .choice = "report", .excludes = "--history",
     .flag = &Options::report,
     .help = "print the report of the records (--records FILE or\n"
             "--from URL): runs, units, verified, failed, yield,\n"
             "failures by phase and by reason, median and 95th\n"
             "percentile update time, per station"},
    {.name = "--history", .value = "SN", .forms = kFormReport, .leads = true, .choice = "report",
     .apply = ApplyHistory,
     .help = "list every run of the unit with this serial number, on\n"
             "every station the records know"},
    {.name = "--from", .value = "URL", .forms = kFormReport, .choice = "store", .apply = ApplyFrom,
     .help = "read the records from the line's PostgreSQL database\n"
             "(as --forward-records)"},
    {.name = "--since", .value = "TIME", .forms = kFormReport, .apply = ApplySince,
     .help = "only runs from TIME on: ISO 8601 (2026-12-16,\n"
             "2026-12-16T06:00, with Z or an offset; else local\n"
             "time) or today"},
    {.name = "--until", .value = "TIME", .forms = kFormReport, .apply = ApplyUntil,
     .help = "only runs before TIME (as --since)"},
    {.name = "--station", .value = "NAME", .forms = kFormReport, .apply = ApplyStation,
     .help = "only the runs of this station"},
    {.name = "--format", .value = "table|csv|json|junit", .forms = kFormReport, .apply = ApplyFormat,
     .help = "how the report or history is printed (table unless\n"
             "given; junit: one test case per unit run)"},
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

// The span refers to the constant array above, which lives as long as the program, so a caller may
// keep it or pointers to its rows.
std::span<const OptionRow> OptionTable() { return kOptions; }

const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    // A std::string must not be compared with a null const char*, and few rows have an alias,
    // hence the null test before the second comparison. Names match whole: --http does not find
    // --http-token-file.
    if (name == row.name || (row.alias != nullptr && name == row.alias)) return &row;
  }
  return nullptr;
}

bool Excludes(const OptionRow& row, const std::string& option) {
  if (row.excludes == nullptr) return false;
  // Splits the list at blanks and compares whole words. A plain substring search would find --http
  // inside --http-token-file. The relation is read in one direction only: the --check row names
  // --yes but not the reverse, so a caller has to ask for both orders.
  std::istringstream words(row.excludes);
  return std::find(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>(), option) !=
         std::istream_iterator<std::string>();
}

}  // namespace kqcli
