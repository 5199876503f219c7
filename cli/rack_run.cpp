#include "cli/rack_run.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/console_pane.h"
#include "cli/interrupt.h"
#include "cli/run_notes.h"
#include "cli/shared_output.h"
#include "cli/unit_events.h"
#include "cli/unit_pane.h"
#include "cli/unit_run.h"
#include "engine/console_driver.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// The unit's mark on the lines of several: the label, escaped and bounded.
constexpr size_t kMarkColumns = 40;

std::string Mark(const UnitEntry& unit) {
  // Appended rather than "[" + ...: GCC 12 sees a false overlap in the latter.
  std::string mark = "[";
  mark += platform::TerminalText(unit.label, kMarkColumns);
  mark += "] ";
  return mark;
}

// One unit's run on a thread of its own. Everything it touches is its own
// but the shared outputs and the audit file, which take whole pieces.
class RackUnit {
 public:
  RackUnit(const UnitEntry& unit, const Options& options, SharedOutput& out, SharedOutput& err,
           AuditLog* audit)
      : unit_(unit), options_(options), out_(out), err_(err), audit_(audit) {}

  void Start() { thread_ = std::thread([this] { Run(); }); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Finished() const { return finished_.load(); }
  const UnitRunEnd& End() const { return end_; }  // once Finished
  const UnitEntry& Unit() const { return unit_; }
  // Safe from any thread at any time; a unit's last values stay once its
  // engine has gone.
  UpdateOutcome Outcome() const {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_ != nullptr ? engine_->Outcome() : lastOutcome_;
  }
  UpdateProgress Progress() const {
    std::lock_guard<std::mutex> lock(engineMutex_);
    return engine_ != nullptr ? engine_->Progress() : lastProgress_;
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

 private:
  void Run();
  UnitRules Rules();
  void SetEngine(CZELKflash* engine) {
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (engine == nullptr && engine_ != nullptr) {
      lastOutcome_ = engine_->Outcome();
      lastProgress_ = engine_->Progress();
    }
    engine_ = engine;
  }

  UnitEntry unit_;
  const Options& options_;
  SharedOutput& out_;
  SharedOutput& err_;
  AuditLog* audit_;
  std::thread thread_;
  mutable std::mutex engineMutex_;  // the engine goes while others read it
  CZELKflash* engine_ = nullptr;
  UpdateOutcome lastOutcome_;
  UpdateProgress lastProgress_;
  std::atomic<bool> finished_{false};
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  UnitRunEnd end_;
};

UnitRules RackUnit::Rules() {
  // Nobody is asked while several units run: programming needs --yes.
  UnitRules rules = RulesFromOptions(options_);
  const std::string mark = Mark(unit_);
  rules.notice = [this, mark](const std::string& line) { err_.Write(mark + "kq-flash-cli: " + line + "\n"); };
  return rules;
}

void RackUnit::Run() {
  // This thread's engine sees this unit's port alone, and marks its trace.
  const auto view = OnlyThisUnit(unit_);
  const platform::RegistryScope onlyThisUnit(view.get(), platform::RegistryScope::Reach::Thread);
  const std::string mark = Mark(unit_);
  platform::SetThreadDebugSink([this, mark](const char* text) {
    err_.Write(mark + platform::TerminalLine(text) + "\n");
  });
  UnitPane pane(out_, mark);
  std::unique_ptr<UnitEvents> events;
  if (options_.json) {
    events = std::make_unique<UnitEvents>(unit_, [this](const nlohmann::json& event) {
      out_.Write(JsonLine(event));
    });
    events->Found();
  }
  ConsoleDriver driver;
  UnitResult result;
  {
    // With --json the log stays in the engine's pane model.
    platform::MemoryTextPane silent;
    CZELKflash engine(options_.json ? static_cast<platform::TextPane*>(&silent) : &pane,
                      driver.Handle());
    engine.SelectUnitType(unit_.variant->type);
    if (events) {
      engine.SetStatusListener([&engine, &events](StatusChange change) {
        events->OnChange(change, engine.Outcome(), engine.Progress());
      });
    }
    SetEngine(&engine);
    result = RunUnit(engine, driver, Rules());
    SetEngine(nullptr);
  }
  pane.Flush();
  platform::SetThreadDebugSink({});
  end_.outcome = result.outcome;
  end_.exitCode = result.exitStatus;
  end_.seconds = Seconds();
  if (events) events->Finished(end_);
  std::string error;
  if (audit_ != nullptr && !audit_->Append(unit_, end_, error)) {
    err_.Write(mark + "kq-flash-cli: the audit line was not written: " + error + "\n");
  }
  finished_ = true;
}

// The command that updates this one unit of the rack at once.
std::string FinishOne(const Options& options, const UnitEntry& unit) {
  std::string command = "kq-flash-cli";
  if (!options.ports.empty()) {
    command += std::string(" --variant ") + unit.variant->option + " --port " + ShellWord(unit.bridge.devicePath);
    if (options.force) command += " --force";
  } else {
    if (options.simulate) command += " --simulate";
    command += " --serial " + ShellWord(unit.bridge.serial);
  }
  return platform::TerminalText(command + " --yes");
}

// Ctrl-C: the units that had not ended, with what they were doing.
std::string IncompleteNote(const std::vector<std::unique_ptr<RackUnit>>& units, const Options& options) {
  std::string note;
  for (const auto& unit : units) {
    if (unit->Finished()) continue;
    const UpdateProgress progress = unit->Progress();
    note += "kq-flash-cli: left incomplete: " + platform::TerminalText(unit->Unit().label, kMarkColumns);
    if (progress.phase == UpdatePhase::Erase || progress.phase == UpdatePhase::Program) {
      note += " (its flash is incomplete: finish it with " + FinishOne(options, unit->Unit()) + ")";
    }
    note += "\n";
  }
  return note.empty() ? note : "kq-flash-cli: interrupted\n" + note;
}

// The interrupted units' audit lines, so that the trail shows every run.
void AuditIncomplete(const std::vector<std::unique_ptr<RackUnit>>& units, AuditLog* audit) {
  if (audit == nullptr) return;
  for (const auto& unit : units) {
    if (unit->Finished()) continue;
    UnitRunEnd end;
    end.outcome = unit->Outcome();
    end.interrupted = true;
    end.exitCode = kExitInterrupted;
    end.seconds = unit->Seconds();
    std::string error;
    audit->Append(unit->Unit(), end, error);
  }
}

const char* BuildText(const UnitRunEnd& end, char (&buffer)[16]) {
  if (!end.outcome.buildRead) return "-";
  std::snprintf(buffer, sizeof buffer, "%u", static_cast<unsigned>(end.outcome.build));
  return buffer;
}

}  // namespace

int RackExitStatus(const std::vector<int>& statuses) {
  if (statuses.empty()) return kExitError;
  // Worse first: an error (also any status outside 0 to 3), then programming
  // not taken, then --check's build current; 0 only when every unit verified.
  const auto rank = [](int status) {
    switch (status) {
      case kExitVerified: return 0;
      case kExitBuildCurrent: return 1;
      case kExitNotTaken: return 2;
      default: return 3;
    }
  };
  int worst = kExitVerified;
  for (int status : statuses) {
    if (rank(status) > rank(worst)) worst = rank(status) == 3 ? kExitError : status;
  }
  return worst;
}

std::string SummaryText(const std::vector<RackRow>& rows) {
  std::vector<std::vector<std::string>> cells = {{"unit", "variant", "build before", "result", "time"}};
  for (const RackRow& row : rows) {
    char build[16];
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", row.end.seconds);
    cells.push_back({platform::TerminalText(row.unit->label, kMarkColumns), row.unit->variant->name,
                     BuildText(row.end, build), row.finished ? ResultWord(row.end) : "incomplete",
                     seconds});
  }
  return TableText(cells);
}

int RunRack(const Options& options, const std::vector<UnitEntry>& units, AuditLog* audit) {
  SharedOutput out(platform::kStandardOutput);
  SharedOutput err(platform::kStandardError);
  std::vector<std::unique_ptr<RackUnit>> rack;
  for (const UnitEntry& unit : units) {
    rack.push_back(std::make_unique<RackUnit>(unit, options, out, err, audit));
  }
  ProgressDisplay display(platform::kStandardError,
                          !options.quiet && platform::IsTerminal(platform::kStandardError));
  for (auto& unit : rack) {
    RackUnit* one = unit.get();
    display.Add({Mark(one->Unit()), [one] { return one->Outcome(); }, [one] { return one->Progress(); }});
  }
  if (display.Active()) {
    out.SetDisplay(&display);
    err.SetDisplay(&display);
  }
  ConsolePane nothingOpen(platform::kStandardOutput);  // lines go out whole: none is left open
  InterruptGuard interrupt(nothingOpen);
  interrupt.SetLastWords([&rack, &display, &options, audit] {
    display.Stop();
    AuditIncomplete(rack, audit);
    const std::string note = IncompleteNote(rack, options);
    platform::WriteAll(platform::kStandardError, note.data(), note.size());
  });
  display.Start();
  for (auto& unit : rack) unit->Start();
  for (auto& unit : rack) unit->Join();
  interrupt.SetLastWords(nullptr);
  display.Stop();
  std::vector<RackRow> rows;
  std::vector<int> statuses;
  for (const auto& unit : rack) {
    rows.push_back(RackRow{&unit->Unit(), unit->End(), unit->Finished()});
    statuses.push_back(unit->End().exitCode);
  }
  if (!options.json) out.Write(std::string("\n").append(SummaryText(rows)));
  return RackExitStatus(statuses);
}

}  // namespace kqcli
