#pragma once
// The audit file of --log: one JSON line appended per unit run. Several
// units of one run and several programs may append to the same file at
// once; every line lands whole (platform/append_file.h).
#include <string>

#include "cli/json_events.h"
#include "platform/append_file.h"

namespace kqcli {

class AuditLog {
 public:
  // Opens (creates) the file for appending; false with a reason.
  bool Open(const std::string& path, std::string& error) { return file_.Open(path, error); }
  bool IsOpen() const { return file_.IsOpen(); }

  // Appends the line of one unit's run, stamped with the time and this
  // machine's name; false with a reason (the line is then not in the file).
  // Safe from several threads.
  bool Append(const UnitEntry& unit, const UnitRunEnd& end, std::string& error);

 private:
  platform::AppendFile file_;
};

}  // namespace kqcli
