// Windows: the records need SQLite and libpq, which this build does not
// link; the program refuses their options before anything runs.
#include "cli/records/read_records.h"
#include "cli/records/run_records.h"

namespace kqcli {

struct RunRecords::Parts {};

RunRecords::RunRecords() : parts_(std::make_unique<Parts>()) {}

RunRecords::~RunRecords() = default;

bool RunRecords::Open(const PlanRecords& plan, ProgramOutputs& outputs) {
  if (plan.path.empty()) return true;
  outputs.Notice("", "kq-flash-cli: records are not available on Windows\n");
  return false;
}

void RunRecords::Finish(ProgramOutputs&) {}

bool ReadRecords(const std::string&, const std::string&, const RecordQuery&, std::vector<UnitRecord>&,
                 std::string& error) {
  error = "records are not available on Windows";
  return false;
}

}  // namespace kqcli
