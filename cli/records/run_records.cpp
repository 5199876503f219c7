/*
 * Joins the local store, the optional forwarder and the outputs for one run. Open sets them up
 * before the jobs, each recorder then makes a listener that writes to the store and wakes the
 * forwarder, and Finish drains and stops the forwarder. Without a records path no store is opened
 * and Finish has nothing to do.
 */
#include "cli/records/run_records.h"

#include "cli/records/forwarder.h"
#include "cli/records/local_store.h"
#include "cli/records/records_listener.h"
#include "platform/terminal_text.h"

namespace kqcli {
namespace {

// How long a run that has ended waits for its records to reach the line's database.
constexpr std::chrono::milliseconds kDrainTime{3000};

}  // namespace

// Members are destroyed in reverse order, so the forwarder goes before the store it was given;
// keep the store first.
struct RunRecords::Parts {
  LocalStore store;
  std::unique_ptr<Forwarder> forwarder;
};

RunRecords::RunRecords() : parts_(std::make_unique<Parts>()) {}

RunRecords::~RunRecords() = default;

bool RunRecords::Open(const PlanRecords& plan, ProgramOutputs& outputs) {
  if (plan.path.empty()) return true;
  std::string error;
  if (!parts_->store.Open(plan.path, LocalStore::Access::Write, error)) {
    outputs.Notice("", "kq-flash-cli: cannot use the records file " + platform::TerminalLine(plan.path) + ": " +
                           platform::TerminalLine(error) + "; nothing was sent to any unit\n");
    return false;
  }
  if (!plan.forwardUrl.empty()) {
    ForwarderCalls calls;
    // Both calls hold outputs by reference, so it must outlive the forwarder.
    calls.notice = [&outputs](const std::string& text) { outputs.Notice("", text); };
    calls.event = [&outputs](const nlohmann::json& event) { outputs.Event(event); };
    parts_->forwarder = std::make_unique<Forwarder>(parts_->store, plan.forwardUrl, calls);
    parts_->forwarder->Start();
  }
  RecordStamp stamp;
  stamp.audit.runId = outputs.RunId();
  stamp.station = plan.station;
  // Taken after the forwarder is made; it stays null without a forward URL, which the wake-up call
  // below checks for.
  Forwarder* forwarder = parts_->forwarder.get();
  outputs.AddRecorder([this, stamp, forwarder, &outputs](const std::string& mark) {
    return std::make_unique<RecordsListener>(
        parts_->store, stamp, [&outputs, mark](const std::string& text) { outputs.Notice(mark, text); },
        [forwarder] {
          if (forwarder != nullptr) forwarder->Wake();
        });
  });
  return true;
}

void RunRecords::Finish(ProgramOutputs& outputs) {
  if (parts_->forwarder == nullptr) return;
  int64_t waiting = 0;
  // A notice needs both a drain that did not complete and a count above zero; the forwarder is
  // stopped either way.
  if (!parts_->forwarder->Drain(kDrainTime, waiting) && waiting > 0) {
    outputs.Notice("", "kq-flash-cli: " + std::to_string(waiting) +
                           " records wait in the records file to be forwarded; the next run with "
                           "--forward-records sends them\n");
  }
  parts_->forwarder->Stop();
}

}  // namespace kqcli
