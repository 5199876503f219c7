#include "cli/modes/station.h"

#include <chrono>
#include <memory>
#include <vector>

#include "cli/job/rack.h"
#include "cli/modes/station_book.h"
#include "cli/modes/station_text.h"
#include "cli/outputs/interrupt.h"
#include "cli/outputs/json_events.h"
#include "cli/outputs/unit_pane.h"
#include "cli/units/unit_source.h"
#include "platform/bridge_watch.h"
#include "platform/service_notify.h"
#include "product/variant_choice.h"

namespace kqcli {
namespace {

// How long a unit whose line failed waits for the news that it was
// unplugged: the system tells of an unplug within milliseconds of the line's
// end; a unit that still hangs on its cable is reported this much later.
constexpr std::chrono::milliseconds kUnplugNewsWait{1000};
// The watch's longest wait: ended units' threads are joined at least this often.
constexpr uint32_t kWatchWaitMs = 1000;
// How long the page's readers are given for the last events of a station
// that ends.
constexpr int kLastEventsMs = 500;

const UnitVariant* VariantOf(const platform::UsbBridge& bridge) {
  return FindUnitVariantByIds(bridge.vid, bridge.pid);
}

std::vector<platform::BridgeIds> WatchedIds(VariantChoice variant) {
  std::vector<platform::BridgeIds> ids;
  for (const UnitVariant* entry : UnitVariantsLookedFor(variant)) {
    ids.push_back({UNIT_VID, entry->productId});
  }
  return ids;
}

class Station {
 public:
  Station(const PlanUnits& units, const UnitRules& rules, ProgramOutputs& outputs, serve::WebService* web)
      : units_(units), rules_(rules), outputs_(outputs), web_(web) {}

  int Run(SimulationStarter startSimulation);

 private:
  class EndListener;

  bool StartSimulation(SimulationStarter startSimulation, platform::BridgeWatch& watch, std::string& error);
  void Appeared(const platform::UsbBridge& bridge);
  void Skip(const UnitEntry& unit);
  void Gone(const platform::UsbBridge& bridge);
  void Ended(int id, const std::string& unit, const std::string& mark, const UnitEnd& end);
  int Close();
  UnitEntry EntryOf(const platform::UsbBridge& bridge) const;
  void Say(const std::string& lines);
  void Stop(int& exitStatus);

  const PlanUnits units_;
  const UnitRules rules_;
  ProgramOutputs& outputs_;
  serve::WebService* const web_;
  StationBook book_;
  StationTally tally_;
  std::vector<platform::UsbBridge> present_;  // the watch's thread only
  std::unique_ptr<SimulatedUnits> simulated_;  // with --simulate: they outlive the jobs
  Rack rack_;  // last: its jobs' listeners tell the book and the tally
};

// Tells the station of a unit's end (not of an attempt that is run again).
class Station::EndListener : public UnitListener {
 public:
  EndListener(Station& station, int id, std::string mark) : station_(station), id_(id), mark_(std::move(mark)) {}
  void Finished(const UnitEntry& unit, UnitEnd& end) override {
    if (!end.retried) station_.Ended(id_, unit.label, mark_, end);
  }

 private:
  Station& station_;
  const int id_;
  const std::string mark_;
};

int Station::Run(SimulationStarter startSimulation) {
  const bool simulated = units_.source == UnitSourceKind::Simulated;
  platform::BridgeWatch watch(WatchedIds(units_.variant), !simulated);
  std::string error;
  if (!watch.Start(error) || (simulated && !StartSimulation(startSimulation, watch, error))) {
    outputs_.Notice("", "kq-flash-cli: cannot watch for units: " + error + "\n");
    outputs_.RunFinished(kExitError, Tally());
    return kExitError;
  }
  InterruptGuard interrupt;  // the station's lines go out whole: none is left open
  interrupt.SetLastWords([this](int& exitStatus) { Stop(exitStatus); });
  outputs_.Notice("", "kq-flash-cli: " + WatchingLine(units_.variant));
  outputs_.Display().Start();
  platform::NotifyServiceReady();
  std::vector<platform::BridgeChange> changes;
  while (watch.Next(kWatchWaitMs, changes, error)) {
    for (const platform::BridgeChange& change : changes) {
      if (change.appeared) {
        Appeared(change.bridge);
      } else {
        Gone(change.bridge);
      }
    }
    rack_.Reap([this](const UnitJob& job) { outputs_.Unshow(&job); });
  }
  // Only a watch that fails ends the station by itself: the units that run finish first.
  outputs_.Notice("", "kq-flash-cli: the station stops: " + error + "\n");
  rack_.Join();
  simulated_.reset();  // before the watch it tells goes
  interrupt.SetLastWords(nullptr);
  outputs_.Display().Stop();
  return Close();
}

// The closing tally and the last event; the status follows each unit's
// last run: 0 when every unit ended verified.
int Station::Close() {
  Say(ClosingLine(tally_.Counts()));
  Tally lastRuns;
  tally_.AddLastRuns(lastRuns);
  const int status = lastRuns.ExitStatus();
  outputs_.RunFinished(status, lastRuns);
  if (web_ != nullptr) web_->Drain(kLastEventsMs);
  return status;
}

// Simulated units that come and go; the watch looks at once after each change.
bool Station::StartSimulation(SimulationStarter startSimulation, platform::BridgeWatch& watch, std::string& error) {
  std::string why = "there are none on this system";
  SimulationRequest request;
  request.comeAndGo = true;
  request.changed = [&watch] { watch.Wake(); };
  if (startSimulation != nullptr) simulated_ = startSimulation(request, why);
  if (!simulated_) error = "cannot start the simulated units: " + why;
  return simulated_ != nullptr;
}

void Station::Appeared(const platform::UsbBridge& bridge) {
  if (VariantOf(bridge) == nullptr) return;
  present_.push_back(bridge);
  const UnitEntry unit = EntryOf(bridge);
  if (!OnAllowedPort(units_, bridge)) {
    Skip(unit);
    return;
  }
  const std::string mark = Mark(unit);
  UnitTarget target;
  target.unit = unit;
  target.station = true;
  target.simulated = units_.source == UnitSourceKind::Simulated;
  target.firstAttempt = tally_.FirstAttempt(unit.label);
  const int id = book_.Begin(bridge);
  Say(FoundLine(mark, unit));
  JobAdditions additions;
  additions.unplugged = [this, id] { return book_.WaitGone(id, kUnplugNewsWait); };
  if (web_ != nullptr) additions.shown.push_back(web_->Listener(web_->Board().Attached(unit)));
  additions.last.push_back(std::make_unique<EndListener>(*this, id, mark));
  rack_.Start(outputs_, target, rules_, mark, std::move(additions));
}

// A unit on a port the station does not take: said, shown, never touched.
void Station::Skip(const UnitEntry& unit) {
  const std::string reason = SkipReason(unit);
  Say(SkippedLine(Mark(unit), reason));
  outputs_.Event(UnitSkippedEvent(unit, reason));
  if (web_ != nullptr) web_->Board().Skipped(unit, reason);
}

void Station::Gone(const platform::UsbBridge& bridge) {
  for (auto it = present_.begin(); it != present_.end(); ++it) {
    if (platform::SameBridge(*it, bridge)) {
      outputs_.Event(UnitUnpluggedEvent(EntryOf(*it)));
      present_.erase(it);
      break;
    }
  }
  book_.Gone(bridge);
  if (web_ != nullptr) web_->Board().Gone(bridge);
}

// Labelled among the units attached now, so that two with one serial
// number are told apart.
UnitEntry Station::EntryOf(const platform::UsbBridge& bridge) const {
  std::vector<UnitEntry> units;
  for (const platform::UsbBridge& present : present_) units.push_back(UnitEntry{VariantOf(present), present, ""});
  LabelUnits(units);
  for (const UnitEntry& unit : units) {
    if (platform::SameBridge(unit.bridge, bridge)) return unit;
  }
  return UnitEntry{VariantOf(bridge), bridge, bridge.serial};
}

// On a job's thread, or the stop request's.
void Station::Ended(int id, const std::string& unit, const std::string& mark, const UnitEnd& end) {
  book_.End(id);
  tally_.Add(unit, end);
  Say(EndLine(mark, end) + TallyLine(tally_.Counts(), book_.Running()));
}

void Station::Say(const std::string& lines) {
  if (outputs_.Json()) {
    outputs_.Notice("", lines);  // standard output carries the events alone
  } else {
    outputs_.Out().Write(lines);
  }
}

// A stop request: the units that run are stopped (each told as interrupted,
// with what finishes a flash left incomplete), and the station closes.
void Station::Stop(int& exitStatus) {
  platform::NotifyServiceStopping();
  outputs_.Display().Stop();
  rack_.Interrupt(exitStatus);
  exitStatus = Close();
}

}  // namespace

int RunStation(const PlanUnits& units, const UnitRules& rules, ProgramOutputs& outputs,
               SimulationStarter startSimulation, serve::WebService* web) {
  Station station(units, rules, outputs, web);
  return station.Run(startSimulation);
}

}  // namespace kqcli
