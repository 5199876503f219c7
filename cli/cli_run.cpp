#include "cli/cli_run.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/console_pane.h"
#include "cli/interrupt.h"
#include "cli/permission_hint.h"
#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"
#include "platform/console.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/unit_variants.h"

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

// Reads one answer line from standard input; true for y or yes.
bool ReadYes() {
  std::string answer;
  platform::ReadLine(platform::kStandardInput, answer, 16);
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  return answer == "y" || answer == "yes";
}

// Whether to take the offer the engine waits at.
bool TakeOffer(Offer offer, ConsolePane& pane) {
  if (offer != Offer::Ask) return offer == Offer::Yes;
  if (!platform::IsTerminal(platform::kStandardInput)) return false;
  // On a terminal the prompt must not stand at the end of the last log line.
  if (platform::IsTerminal(pane.Fd())) pane.EndLine();
  std::fputs("Continue? [y/N] ", stderr);
  std::fflush(stderr);
  return ReadYes();
}

int Drive(CZELKflash& engine, ConsoleDriver& driver, ConsolePane& pane, Offer offer) {
  engine.SetCommand(Start);
  for (;;) {
    const bool rested = driver.RunUntilIdle(engine, nullptr);
    const UpdateOutcome outcome = engine.Outcome();
    if (!rested) return outcome.result == UpdateResult::Verified ? kExitOk : kExitError;
    switch (outcome.result) {
      case UpdateResult::Verified:
        return kExitOk;
      case UpdateResult::VerificationOffered:
        if (!TakeOffer(offer, pane)) return kExitOk;
        break;
      case UpdateResult::ProgrammingOffered:
        // A run programs at most once: this offer means its own image did not verify.
        if (outcome.programmed) return kExitError;
        if (!TakeOffer(offer, pane)) return kExitNotTaken;
        break;
      default:
        return kExitError;
    }
    engine.SetCommand(Continue);
  }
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
  int status = kExitError;
  UpdateOutcome outcome;
  {
    CZELKflash engine(&pane, driver.Handle());
    ChooseVariant(engine, options.variant);
    status = Drive(engine, driver, pane, options.offer);
    outcome = engine.Outcome();
  }
  pane.EndLine();
  if (outcome.layer == FailedLayer::SerialOpen && outcome.osError == EACCES) {
    std::fputs(PermissionHint(outcome.device).c_str(), stderr);
  }
  return status;
}

}  // namespace kqcli
