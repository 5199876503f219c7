#pragma once
// A run's records: the station's store opened before any unit is touched
// (as the audit file is), each job's listener that keeps its unit's record,
// and the forwarding to the line's database beside the jobs.
#include <memory>

#include "cli/outputs/program_outputs.h"
#include "cli/plan/plan.h"

namespace kqcli {

class RunRecords {
 public:
  RunRecords();
  ~RunRecords();
  RunRecords(const RunRecords&) = delete;
  RunRecords& operator=(const RunRecords&) = delete;

  // Opens the plan's store (nothing where the plan names none) and starts
  // the forwarding; the outputs then keep a record of each unit. False with
  // a line on standard error: the run does not start.
  bool Open(const PlanRecords& plan, ProgramOutputs& outputs);

  // The run is over: the forwarding has a few seconds for what waits, and
  // says what is left for the next start.
  void Finish(ProgramOutputs& outputs);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace kqcli
