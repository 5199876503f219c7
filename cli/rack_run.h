#pragma once
// --all: every unit at once, one engine, one port and one thread each. Each
// unit follows the single-unit rules (unit_run.h) on its own; they share
// only the read-only images and the output streams, so one unit failing,
// unplugged or interrupted leaves the others' runs as they were.
#include <vector>

#include "cli/audit_log.h"
#include "cli/options.h"
#include "cli/unit_list.h"

namespace kqcli {

// Runs the units; stdout gets each unit's log lines marked with the unit
// (or, with --json, the events) and then the summary table. Returns the
// exit status: 0 when every unit verified, else the highest of the units'
// statuses in the order 1, 2, 3. audit may be null.
int RunRack(const Options& options, const std::vector<UnitEntry>& units, AuditLog* audit);

// The exit status of several units' statuses (see above); 1 for none.
int RackExitStatus(const std::vector<int>& statuses);

// The summary table: unit, variant, build before, result, time; device
// strings escaped and bounded.
struct RackRow {
  const UnitEntry* unit;
  UnitRunEnd end;
  bool finished;
};
std::string SummaryText(const std::vector<RackRow>& rows);

}  // namespace kqcli
