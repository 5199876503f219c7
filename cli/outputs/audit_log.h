#pragma once
// The audit file of --log: one JSON line appended per unit run. Several
// units of one run and several programs may append to the same file at
// once; every line lands whole (platform/append_file.h). On a line that
// audits, an update that left no line did not pass: a line that cannot be
// written fails the unit's run.
#include <functional>
#include <string>

#include "cli/job/unit_listener.h"
#include "cli/outputs/json_events.h"
#include "platform/append_file.h"

namespace kqcli {

class AuditLog {
 public:
  // runId: what the lines of this run of the program share.
  explicit AuditLog(std::string runId) : runId_(std::move(runId)) {}

  // Opens (creates) the file for appending; false with a reason.
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }
  bool IsOpen() const { return file_.IsOpen(); }

  // Appends the line of one unit's run, stamped with the time, this
  // machine's name and the run id; false with a reason (the line is then
  // not in the file). Safe from several threads.
  bool Append(const UnitEntry& unit, const UnitEnd& end, std::string& error);

 private:
  platform::AppendFile file_;
  std::string runId_;
};

// A unit's end that could not be kept (what: why, in a few words) fails the
// unit's run, saying so on standard error; an interruption keeps its status.
void FailUnrecorded(UnitEnd& end, const std::string& what,
                    const std::function<void(const std::string& text)>& notices);

// A job's listener that appends its unit's line, and where that fails makes
// the run a failure and says so (notices: whole lines for standard error).
class AuditListener : public UnitListener {
 public:
  AuditListener(AuditLog& log, std::function<void(const std::string& text)> notices)
      : log_(log), notices_(std::move(notices)) {}
  void Finished(const UnitEntry& unit, UnitEnd& end) override;

 private:
  AuditLog& log_;
  std::function<void(const std::string& text)> notices_;
};

}  // namespace kqcli
