#pragma once
// The unit jobs of a run over several units, each on a thread of its own.
// They share nothing but the read-only images and the outputs, so one unit
// failing, unplugged or interrupted leaves the others' runs as they were.
// Jobs may be started while others run.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/job/log_pane.h"
#include "cli/job/unit_job.h"

namespace kqcli {

class Rack {
 public:
  Rack() = default;
  ~Rack() { Join(); }
  Rack(const Rack&) = delete;
  Rack& operator=(const Rack&) = delete;

  // Takes the job and the log it writes to, and runs it on a thread of its own.
  void Start(std::unique_ptr<LogPane> log, std::unique_ptr<UnitJob> job);
  // Makes target's job with the run's outputs (MakeUnitJob), its log a pane
  // of its own whose lines are marked with mark, and starts it.
  void Start(JobHost& host, const UnitTarget& target, const UnitRules& rules, const std::string& mark,
             JobAdditions additions = {});
  // Waits until every job started has ended, also those started meanwhile.
  void Join();
  // Joins the threads of the jobs that have ended and lets the jobs and
  // their logs go, each after forget(job), so that a run that goes on for
  // long (a station) keeps nothing of a finished unit. From the thread that
  // starts the jobs; Ended() no longer shows the jobs it let go.
  void Reap(const std::function<void(const UnitJob&)>& forget);
  // A stop request (from any thread): ends every job that has not ended as
  // interrupted with the process's status; the units and ends of those.
  std::vector<EndedUnit> Interrupt(int exitStatus);
  // The jobs that have ended, with their units and ends, in the order started.
  std::vector<EndedUnit> Ended() const;

 private:
  struct Slot {
    std::unique_ptr<LogPane> log;
    std::unique_ptr<UnitJob> job;
    std::thread thread;
    std::atomic<bool> returned{false};  // the thread is done with the job
  };
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace kqcli
