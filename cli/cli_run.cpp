#include "cli/cli_run.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/audit_log.h"
#include "cli/console_pane.h"
#include "cli/interrupt.h"
#include "cli/progress_display.h"
#include "cli/prompt.h"
#include "cli/rack_run.h"
#include "cli/run_notes.h"
#include "cli/shared_output.h"
#include "cli/unit_events.h"
#include "cli/unit_list.h"
#include "cli/unit_run.h"
#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"
#include "platform/console.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/terminal_text.h"
#include "platform/unit_variants.h"
#include "serial/bridge_census.h"

namespace kqcli {
namespace {

// Device nodes named on the command line stand in for discovery as ports of
// the variant's bridge, each named by its path; no other port is visible
// while they live.
class NamedPorts {
 public:
  ~NamedPorts() {
    for (uint16_t number : numbers_) platform::RemovePort(number);
  }

  bool Add(const std::string& path, const UnitVariant& variant) {
    const uint16_t number = platform::AddPort(path, UNIT_VID, variant.productId, path);
    if (number != 0) numbers_.push_back(number);
    return number != 0;
  }

 private:
  platform::AddedPortsOnly view_;
  std::vector<uint16_t> numbers_;
};

// Without a variant on the command line both are probed, as the window does
// when it is shown.
void ChooseVariant(CZELKflash& engine, int variant) {
  if (variant != 0) {
    engine.SelectUnitType(variant);
    return;
  }
  engine.ProbeAndSelect();
}

void Notice(const std::string& line) {
  std::fprintf(stderr, "kq-flash-cli: %s\n", line.c_str());
  std::fflush(stderr);
}

UnitRules RulesFor(const Options& options, ConsolePane& pane, ProgressDisplay& display) {
  UnitRules rules = RulesFromOptions(options);
  if (options.offer == Offer::Ask && platform::IsTerminal(platform::kStandardInput)) {
    rules.programming = Programming::Ask;
    rules.ask = [&pane] { return AskToProgram(pane); };
  }
  rules.notice = [&display](const std::string& line) { display.Around([&] { Notice(line); }); };
  return rules;
}

std::string NoUnitText(const Options& options) {
  std::vector<int32_t> lookedFor;
  for (const UnitVariant* variant : kUnitVariants) {
    if (options.variant == 0 || options.variant == variant->type) lookedFor.push_back(variant->type);
  }
  return NoUnitNote(lookedFor, CountBridges(lookedFor));
}

// What the log's fixed texts leave out when the unit could not be reached.
void NoteFailure(const UpdateOutcome& outcome, const Options& options) {
  std::string note = OpenFailureNote(outcome);
  if (note.empty() && FoundNoUnit(outcome)) note = NoUnitText(options);
  std::fputs(note.c_str(), stderr);
}

// What discovery may see for this run: the simulated units, the named port,
// or (by default) the system's devices.
class UnitSource {
 public:
  // False, with a line on standard error, when the units cannot be set up.
  bool Prepare(const Options& options, SimulationStarter startSimulation) {
    std::string error = "there are none on this system";
    if (options.simulate) {
      if (startSimulation != nullptr) demo_ = startSimulation(error);
      if (!demo_) {
        std::fprintf(stderr, "kq-flash-cli: cannot start the simulated units: %s\n", error.c_str());
        return false;
      }
    } else if (!options.ports.empty()) {
      const UnitVariant* variant = FindUnitVariant(options.variant);
      named_ = std::make_unique<NamedPorts>();
      for (const std::string& port : options.ports) {
        if (variant == nullptr || !named_->Add(port, *variant)) {
          std::fprintf(stderr, "kq-flash-cli: cannot enter the port %s\n",
                       platform::TerminalText(port).c_str());
          return false;
        }
      }
    }
    system_ = !options.simulate && options.port.empty();
    return true;
  }

  // The units this run may see: the system's, or the added ports alone.
  std::vector<UnitEntry> List(int variant) const { return ListUnits(variant, system_); }

 private:
  bool system_ = false;
  std::unique_ptr<SimulatedUnits> demo_;
  std::unique_ptr<NamedPorts> named_;
};

// --list: exit 0 with at least one unit.
int ListAttached(const Options& options, const std::vector<UnitEntry>& units) {
  const std::string text = options.json ? UnitListJson(units) : units.empty() ? "" : ListText(units);
  platform::WriteAll(platform::kStandardOutput, text.data(), text.size());
  if (!units.empty()) return kExitVerified;
  std::fputs(NoUnitText(options).c_str(), stderr);
  return kExitError;
}

// --serial: the one unit with exactly these bytes, or a line on standard
// error why there is none.
const UnitEntry* ChooseUnit(const Options& options, const std::vector<UnitEntry>& units) {
  const UnitEntry* chosen = nullptr;
  const std::string shown = platform::TerminalText(options.serial, 80);
  switch (ChooseBySerial(units, options.serial, options.variant, chosen)) {
    case SerialChoice::Found:
      return chosen;
    case SerialChoice::NotFound:
      Notice("no unit with the serial number " + shown + " is attached; " +
             (units.empty() ? std::string("no unit is attached")
                            : "the attached units' serial numbers: " + SerialNumbersText(units)));
      break;
    case SerialChoice::Duplicate:
      Notice("more than one bridge reports the serial number " + shown +
             "; choose the unit with --variant and --port instead (see --list)");
      break;
    case SerialChoice::OtherVariant:
      Notice("the unit with the serial number " + shown + " is a " + chosen->variant->name +
             ", not the variant that --variant names");
      break;
  }
  return nullptr;
}

// The machine-readable side of one unit's run: JSON events on standard
// output and the audit line.
class UnitRecord {
 public:
  UnitRecord(const Options& options, AuditLog* audit) : options_(options), audit_(audit) {}

  void Begin(const UnitEntry* unit, CZELKflash& engine, ProgressDisplay& display) {
    if (unit != nullptr) unit_ = *unit;
    if (!options_.json) return;
    if (display.Active()) out_.SetDisplay(&display);
    events_ = std::make_unique<UnitEvents>(unit_, [this](const nlohmann::json& event) {
      out_.Write(JsonLine(event));
    });
    if (unit != nullptr) events_->Found();
    engine.SetStatusListener([this, &engine](StatusChange change) {
      events_->OnChange(change, engine.Outcome(), engine.Progress());
    });
  }

  void End(const UnitResult& result, double seconds) {
    UnitRunEnd end{result.outcome, result.exitStatus, false, seconds};
    if (events_) events_->Finished(end);
    std::string error;
    if (audit_ != nullptr && unit_.variant != nullptr && !audit_->Append(unit_, end, error)) {
      Notice("the audit line was not written: " + error);
    }
  }

 private:
  const Options& options_;
  AuditLog* audit_;
  UnitEntry unit_;
  SharedOutput out_{platform::kStandardOutput};
  std::unique_ptr<UnitEvents> events_;
};

int RunOne(const Options& options, const std::vector<UnitEntry>& units, const UnitEntry* chosen,
           AuditLog* audit) {
  // With --json the log stays in memory: standard output carries the events.
  ConsolePane pane(options.json ? -1 : platform::kStandardOutput);
  InterruptGuard interrupt(pane);
  // The chosen unit's port is the only one its discovery sees.
  std::unique_ptr<platform::MemoryRegistry> view;
  if (chosen != nullptr) view = OnlyThisUnit(*chosen);
  ConsoleDriver driver;
  UnitResult result;
  const auto started = std::chrono::steady_clock::now();
  UnitRecord record(options, audit);
  // A log on the terminal shows its progress by its dots.
  ProgressDisplay display(platform::kStandardError,
                          !options.quiet && platform::IsTerminal(platform::kStandardError) &&
                              (options.json || !platform::IsTerminal(platform::kStandardOutput)));
  {
    const platform::RegistryScope onlyChosen(view.get(), platform::RegistryScope::Reach::Thread);
    CZELKflash engine(&pane, driver.Handle());
    ChooseVariant(engine, chosen != nullptr ? chosen->variant->type : options.variant);
    // Discovery takes the variant's lowest port: that is the unit named.
    record.Begin(chosen != nullptr ? chosen : FirstOfVariant(units, engine.UnitTypeSelected()), engine,
                 display);
    display.Add({"", [&engine] { return engine.Outcome(); }, [&engine] { return engine.Progress(); }});
    display.Start();
    interrupt.SetLastWords([&engine, &options, &display] {
      display.Stop();
      std::fputs(InterruptionNote(engine.Outcome(), engine.Progress(), options).c_str(), stderr);
    });
    result = RunUnit(engine, driver, RulesFor(options, pane, display));
    interrupt.SetLastWords(nullptr);
    display.Stop();
  }
  pane.EndLine();
  record.End(result, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  NoteFailure(result.outcome, options);
  return result.exitStatus;
}

}  // namespace

int RunUpdate(const Options& options, SimulationStarter startSimulation) {
  platform::SetTraceEnabled(options.trace);
  UnitSource source;
  if (!source.Prepare(options, startSimulation)) return kExitError;
  const std::vector<UnitEntry> units = source.List(options.bySerial ? 0 : options.variant);
  if (options.list) return ListAttached(options, units);
  AuditLog audit;
  std::string error;
  if (!options.logPath.empty() && !audit.Open(options.logPath, error)) {
    Notice("cannot open the audit file " + error);
    return kExitError;
  }
  AuditLog* auditFile = audit.IsOpen() ? &audit : nullptr;
  if (options.all) {
    if (units.empty()) {
      std::fputs(NoUnitText(options).c_str(), stderr);
      return kExitError;
    }
    return RunRack(options, units, auditFile);
  }
  const UnitEntry* chosen = nullptr;
  if (options.bySerial && (chosen = ChooseUnit(options, units)) == nullptr) return kExitError;
  return RunOne(options, units, chosen, auditFile);
}

}  // namespace kqcli
