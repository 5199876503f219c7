#include "cli/plan/plan.h"

#include <filesystem>
#include <system_error>

#include "platform/machine_name.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// The file a port's name leads to, where it leads to one (a link of
// /dev/serial/by-id/ and its node are one port).
std::string PortFile(const std::string& port) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(port, error);
  return error ? port : file.string();
}

bool PortsDistinct(const std::vector<std::string>& ports, std::string& error) {
  std::vector<std::string> files;
  for (const std::string& port : ports) {
    const std::string file = PortFile(port);
    for (size_t i = 0; i < files.size(); ++i) {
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
  rules.checkFlashVariant = !options.ports.empty();
  rules.force = options.force;
  rules.retries = options.retries;
  rules.carried = options.carried;
  return rules;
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
  if (!PortsDistinct(options.ports, error)) return false;
  Plan made;
  made.report = ReportOf(options);
  if (made.report.active && options.recordsPath.empty() && options.fromUrl.empty()) {
    error = std::string(options.report ? "--report" : "--history") + " needs --records FILE or --from URL";
    return false;
  }
  if (!made.report.active) {
    made.records.path = options.recordsPath;
    made.records.forwardUrl = options.forwardUrl;
    made.records.station = options.stationName.empty() ? platform::MachineName() : options.stationName;
    if (made.records.station.empty()) made.records.station = "station";
  }
  PlanUnits& units = made.units;
  units.source = options.simulate         ? UnitSourceKind::Simulated
                 : !options.ports.empty() ? UnitSourceKind::NamedPorts
                                          : UnitSourceKind::System;
  units.choice = options.list       ? UnitChoice::List
                 : options.all      ? UnitChoice::All
                 : options.watch    ? UnitChoice::Watch
                 : !options.serials.empty() ? UnitChoice::Serial
                                    : UnitChoice::Discover;
  units.variant = options.variant;
  units.serials = options.serials;
  units.ports = options.ports;
  made.rules = RulesOf(options, inputIsTerminal);
  made.output.json = options.json;
  made.output.trace = options.trace;
  made.output.quiet = options.quiet;
  made.output.auditPath = options.logPath;
  plan = made;
  return true;
}

}  // namespace kqcli
