#pragma once
// Where a run's units come from (the simulated units, the ports named on
// the command line, or the system's bridges), and the units of a plan among
// them, each as the target of one unit job.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/plan/plan.h"
#include "cli/units/unit_list.h"
#include "cli/units/unit_target.h"

namespace kqcli {

// Simulated units a run can work on instead of real ones. They serve
// pseudo-terminals, so the program's entry supplies the way to start them
// where the platform has those; the source keeps them until it goes.
class SimulatedUnits {
 public:
  virtual ~SimulatedUnits() = default;
};
// Which simulated units a run asks for: the two that stay (a run, --list),
// or for a station units that come and go, changed being called after
// each plug or pull.
struct SimulationRequest {
  bool comeAndGo = false;
  std::function<void()> changed;
};
// Starts the units and enters their ports as added ports; null with a reason
// in error when they cannot be started.
using SimulationStarter = std::unique_ptr<SimulatedUnits> (*)(const SimulationRequest& request, std::string& error);

// Whether the plan takes a unit on this bridge: every one, or with
// --usb-path one on those USB bus paths.
bool OnAllowedPort(const PlanUnits& plan, const platform::UsbBridge& bridge);
// Why a unit on a port the plan does not take is skipped, in a few words
// made safe for a terminal.
std::string SkipReason(const UnitEntry& unit);

class UnitSource {
 public:
  explicit UnitSource(const PlanUnits& plan) : plan_(plan) {}
  ~UnitSource();
  UnitSource(const UnitSource&) = delete;
  UnitSource& operator=(const UnitSource&) = delete;

  // Starts the simulated units or enters the named ports; false with a
  // line for standard error when they cannot be set up.
  bool Prepare(SimulationStarter startSimulation, std::string& error);

  // The units attached now: of the plan's variant, or of either when a
  // serial number chooses. A named port's unit is named by its path and
  // has no serial number.
  std::vector<UnitEntry> List() const;

  // The plan's units among them, one target each. False when there is none
  // to run: with the text for standard error where the serial number names
  // no unit or two, with note empty where no unit is attached.
  bool Targets(const std::vector<UnitEntry>& units, std::vector<UnitTarget>& targets, std::string& note) const;

 private:
  const PlanUnits plan_;
  std::unique_ptr<SimulatedUnits> simulated_;
  std::unique_ptr<platform::AddedPortsOnly> addedOnly_;
  std::vector<uint16_t> namedPorts_;
};

}  // namespace kqcli
