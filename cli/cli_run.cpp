#include "cli/cli_run.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/console_pane.h"
#include "cli/interrupt.h"
#include "cli/prompt.h"
#include "cli/run_notes.h"
#include "cli/unit_run.h"
#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"
#include "platform/console.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/unit_variants.h"
#include "serial/bridge_census.h"

namespace kqcli {
namespace {

// A device node named on the command line stands in for discovery as the
// port of the variant's bridge; no other port is visible while it lives.
class NamedPort {
 public:
  ~NamedPort() {
    if (number_ != 0) platform::RemovePort(number_);
  }

  bool Add(const std::string& path, const UnitVariant& variant) {
    number_ = platform::AddPort(path, UNIT_VID, variant.productId);
    return number_ != 0;
  }

 private:
  platform::AddedPortsOnly view_;
  uint16_t number_ = 0;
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

UnitRules RulesFor(const Options& options, ConsolePane& pane) {
  UnitRules rules;
  rules.stopAtFirstOffer = options.offer == Offer::Check;
  if (options.offer == Offer::Yes) {
    rules.programming = Programming::Take;
  } else if (options.offer == Offer::Ask && platform::IsTerminal(platform::kStandardInput)) {
    rules.programming = Programming::Ask;
    rules.ask = [&pane] { return AskToProgram(pane); };
  }
  rules.checkFlashVariant = !options.port.empty();
  rules.force = options.force;
  rules.notice = Notice;
  return rules;
}

// What the log's fixed texts leave out when the unit could not be reached.
void NoteFailure(const UpdateOutcome& outcome, const Options& options) {
  std::string note = OpenFailureNote(outcome);
  if (note.empty() && FoundNoUnit(outcome)) {
    std::vector<int32_t> lookedFor;
    for (const UnitVariant* variant : kUnitVariants) {
      if (options.variant == 0 || options.variant == variant->type) lookedFor.push_back(variant->type);
    }
    note = NoUnitNote(lookedFor, CountBridges(lookedFor));
  }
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
    } else if (!options.port.empty()) {
      const UnitVariant* variant = FindUnitVariant(options.variant);
      named_ = std::make_unique<NamedPort>();
      if (variant == nullptr || !named_->Add(options.port, *variant)) {
        std::fprintf(stderr, "kq-flash-cli: cannot enter the port %s\n", options.port.c_str());
        return false;
      }
    }
    return true;
  }

 private:
  std::unique_ptr<SimulatedUnits> demo_;
  std::unique_ptr<NamedPort> named_;
};

}  // namespace

int RunUpdate(const Options& options, SimulationStarter startSimulation) {
  platform::SetTraceEnabled(options.trace);
  ConsolePane pane(platform::kStandardOutput);
  InterruptGuard interrupt(pane);
  UnitSource units;
  if (!units.Prepare(options, startSimulation)) return kExitError;
  ConsoleDriver driver;
  UnitResult result;
  {
    CZELKflash engine(&pane, driver.Handle());
    ChooseVariant(engine, options.variant);
    interrupt.SetLastWords([&engine, &options] {
      std::fputs(InterruptionNote(engine.Outcome(), engine.Progress(), options).c_str(), stderr);
    });
    result = RunUnit(engine, driver, RulesFor(options, pane));
    interrupt.SetLastWords(nullptr);
  }
  pane.EndLine();
  NoteFailure(result.outcome, options);
  return result.exitStatus;
}

}  // namespace kqcli
