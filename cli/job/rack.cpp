/*
 * Runs unit jobs side by side and keeps each job, its log and its thread together in one slot.
 * Start lists a slot once its thread is running; Join waits without removing slots, Reap removes
 * those whose job has returned, and Interrupt and Ended reach the jobs through the slots. The
 * mutex guards the list and is never held across a join.
 */
#include "cli/job/rack.h"

namespace kqcli {

void Rack::Start(std::unique_ptr<LogPane> log, std::unique_ptr<UnitJob> job) {
  auto slot = std::make_unique<Slot>();
  slot->log = std::move(log);
  slot->job = std::move(job);
  Slot* running = slot.get();
  std::lock_guard<std::mutex> lock(mutex_);
  slot->thread = std::thread([running] {
    running->job->Run();
    running->returned = true;
  });
  slots_.push_back(std::move(slot));
}

void Rack::Join() {
  for (size_t joined = 0;;) {
    std::thread* next = nullptr;
    {
      // Locked only to pick the next thread: held across the join, it would block Start, Interrupt
      // and Ended until that job was over.
      std::lock_guard<std::mutex> lock(mutex_);
      while (joined < slots_.size() && !slots_[joined]->thread.joinable()) ++joined;
      if (joined == slots_.size()) return;
      next = &slots_[joined]->thread;
    }
    next->join();  // the slot stays where it is: only Reap, on this thread, takes slots away
  }
}

void Rack::Reap(const std::function<void(const UnitJob&)>& forget) {
  std::vector<std::unique_ptr<Slot>> done;
  {
    // The slots are taken out under the lock and destroyed after it, so forget may call the rack.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = slots_.begin(); it != slots_.end();) {
      if ((*it)->returned) {
        done.push_back(std::move(*it));
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& slot : done) {
    slot->thread.join();  // returned: the join does not wait
    forget(*slot->job);
  }
}

void Rack::Start(JobHost& host, const UnitTarget& target, const UnitRules& rules, const std::string& mark,
                 JobAdditions additions) {
  std::unique_ptr<LogPane> log = host.MarkedLog(mark);
  std::unique_ptr<UnitJob> job = MakeUnitJob(host, *log, target, rules, mark, std::move(additions));
  Start(std::move(log), std::move(job));
}

std::vector<EndedUnit> Rack::Interrupt(int exitStatus) {
  std::vector<EndedUnit> stopped;
  std::lock_guard<std::mutex> lock(mutex_);
  // The jobs tell their listeners while this lock is held, so a listener must not call the rack
  // from Finished.
  for (const auto& slot : slots_) {
    UnitEnd end;
    if (slot->job->Interrupt(exitStatus, end)) stopped.push_back({slot->job->Unit(), end});
  }
  return stopped;
}

std::vector<EndedUnit> Rack::Ended() const {
  std::vector<EndedUnit> rows;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& slot : slots_) {
    UnitEnd end;
    if (slot->job->Ended(end)) rows.push_back({slot->job->Unit(), end});
  }
  return rows;
}

}  // namespace kqcli
