/*
 * Turns the options of the command line into the plan that is carried out, and makes the checks
 * that need the machine or several options at once. MakePlan first compares the named ports and
 * tests the USB paths, then settles the web server with its token, then the report, the records,
 * the choice of units and their rules. The helpers return false with a one-line reason, and the
 * first failure ends the work. Everything is built in a local Plan, so the caller's plan changes
 * only on success.
 */
#include "cli/plan/plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "cli/plan/http_address.h"
#include "platform/machine_name.h"
#include "platform/terminal_text.h"
#include "platform/usb_bridges.h"

namespace kqcli {
namespace {

// The file a port's name leads to, where it leads to one (a link of
// /dev/serial/by-id/ and its node are one port).
std::string PortFile(const std::string& port) {
  std::error_code error;
  // The overload with an error code does not throw. Where the path cannot be resolved, as with a
  // network port's name or a device that is missing, the name itself is compared.
  const std::filesystem::path file = std::filesystem::canonical(port, error);
  return error ? port : file.string();
}

bool PortsDistinct(const std::vector<std::string>& ports, std::string& error) {
  std::vector<std::string> files;
  for (const std::string& port : ports) {
    const std::string file = PortFile(port);
    for (size_t i = 0; i < files.size(); ++i) {
      // files and ports run in step, so ports[i] is the name the user gave for files[i].
      if (files[i] != file) continue;
      error = "the ports " + platform::TerminalText(ports[i], 80) + " and " + platform::TerminalText(port, 80) +
              " are one device (one run per port)";
      return false;
    }
    files.push_back(file);
  }
  return true;
}

UnitRules RulesOf(const Options& options, bool inputIsTerminal) {
  UnitRules rules;
  rules.stopAtFirstOffer = options.offer == Offer::Check;
  if (options.offer == Offer::Yes) {
    rules.programming = Programming::Take;
  } else if (options.offer == Offer::Ask && inputIsTerminal && !options.all && !options.watch) {
    // Nobody is asked while several units run.
    rules.programming = Programming::Ask;
  }
  // A port named by hand says nothing about the unit behind it, unlike a bridge found by its USB
  // identifiers, so the flash is checked for the other variant's image.
  rules.checkFlashVariant = !options.ports.empty();
  rules.force = options.force;
  rules.retries = options.retries;
  rules.carried = options.carried;
  return rules;
}

// A token's characters: those of a bearer token (letters, digits, - . _ ~ + /
// and = at its end).
bool IsTokenText(const std::string& token) {
  // Leaves out the trailing = signs: for ab== end is 2. An = further in, as in a=b, is before end
  // and fails the test below.
  const size_t end = token.find_last_not_of('=') + 1;
  return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(end), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
  });
}

// The token of --http-token-file: the file's first line. The usage errors
// never show it.
bool ReadToken(const std::string& path, std::string& token, std::string& error) {
  constexpr size_t kMostBytes = 4096;
  const std::string shown = platform::TerminalText(path, 80);
  std::ifstream file(path, std::ios::binary);
  // One byte more than allowed, so that a file that is too long shows by filling the buffer.
  std::string text(kMostBytes + 1, '\0');
  if (file) file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets both eof and fail, which is the normal case. Fail without
  // eof means that it could not be opened or read.
  if (!file && !file.eof()) {
    error = "--http-token-file: cannot read " + shown;
    return false;
  }
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kMostBytes) {
    error = "--http-token-file: " + shown + " is longer than a token";
    return false;
  }
  // Without a line end find_first_of gives npos and the whole text is kept. Cutting at \r as well
  // drops the one of a CRLF line end.
  text = text.substr(0, text.find_first_of("\r\n"));
  if (text.size() < kMinTokenLength || !IsTokenText(text)) {
    error = "--http-token-file: " + shown + " must hold a token of at least " + std::to_string(kMinTokenLength) +
            " characters (letters, digits, - . _ ~ + /) on its first line";
    return false;
  }
  token = text;
  return true;
}

bool ServeOf(const Options& options, PlanServe& serve, std::string& error) {
  if (options.http.empty()) return true;
  if (!options.watch && !options.all) {
    error = "--http goes with --watch or --all";
    return false;
  }
  HttpAddress address;
  if (!ParseHttpAddress(options.http, address, error)) return false;
  serve.on = true;
  serve.host = address.host;
  serve.port = address.port;
  serve.loopback = address.loopback;
  serve.openMetrics = options.httpOpenMetrics;
  // A token file is read and its token required on the loopback too, once it is given; only an
  // address beyond the loopback makes it compulsory.
  if (!options.httpTokenFile.empty()) return ReadToken(options.httpTokenFile, serve.token, error);
  if (!address.loopback) {
    error = "--http " + platform::TerminalText(options.http, 80) +
            " is reachable beyond this machine: give --http-token-file FILE (a token of at least " +
            std::to_string(kMinTokenLength) + " characters), or serve on 127.0.0.1";
    return false;
  }
  return true;
}

bool UsbPathsAllowed(const Options& options, std::string& error) {
  if (options.usbPaths.empty()) return true;
  if (!options.watch && !options.all) {
    error = "--usb-path goes with --watch or --all";
    return false;
  }
  if (!platform::UsbBusPathsKnown()) {
    error = "--usb-path: this system does not tell the USB bus path of a bridge";
    return false;
  }
  return true;
}

PlanReport ReportOf(const Options& options) {
  PlanReport report;
  report.active = options.report || options.history;
  report.history = options.history;
  report.serial = options.historySerial;
  report.path = options.recordsPath;
  report.url = options.fromUrl;
  report.since = options.since;
  report.until = options.until;
  report.station = options.stationFilter;
  report.format = options.format;
  return report;
}

}  // namespace

bool MakePlan(const Options& options, bool inputIsTerminal, Plan& plan, std::string& error) {
  if (!PortsDistinct(options.ports, error) || !UsbPathsAllowed(options, error)) return false;
  Plan made;
  if (!ServeOf(options, made.serve, error)) return false;
  made.report = ReportOf(options);
  if (made.report.active && options.recordsPath.empty() && options.fromUrl.empty()) {
    error = std::string(options.report ? "--report" : "--history") + " needs --records FILE or --from URL";
    return false;
  }
  // For a report, recordsPath is a source to read and goes to made.report alone; made.records
  // stays unset.
  if (!made.report.active) {
    made.records.path = options.recordsPath;
    made.records.forwardUrl = options.forwardUrl;
    made.records.station = options.stationName.empty() ? platform::MachineName() : options.stationName;
    if (made.records.station.empty()) made.records.station = "station";
  }
  PlanUnits& units = made.units;
  // Simulation is asked first, so it wins over named ports.
  units.source = options.simulate         ? UnitSourceKind::Simulated
                 : !options.ports.empty() ? UnitSourceKind::NamedPorts
                                          : UnitSourceKind::System;
  // The order decides: with --all and serial numbers the choice is All, and the numbers still
  // reach the plan through units.serials below.
  units.choice = options.list       ? UnitChoice::List
                 : options.all      ? UnitChoice::All
                 : options.watch    ? UnitChoice::Watch
                 : !options.serials.empty() ? UnitChoice::Serial
                                    : UnitChoice::Discover;
  units.variant = options.variant;
  units.serials = options.serials;
  units.ports = options.ports;
  units.usbPaths = options.usbPaths;
  made.rules = RulesOf(options, inputIsTerminal);
  made.output.json = options.json;
  made.output.trace = options.trace;
  made.output.quiet = options.quiet;
  made.output.auditPath = options.logPath;
  plan = made;
  return true;
}

}  // namespace kqcli
