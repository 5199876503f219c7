/*
 * Runs each unit's job on its own thread and keeps its log and job in a slot afterwards, so ended
 * units can still be listed. The mutex guards the slot list, but threads are joined outside it, so
 * units can be started, interrupted or listed during the wait. Join and Reap must not overlap, as
 * both may join the same thread.
 */
#include "cli/rack.h"

namespace kqcli {

void Rack::Start(std::unique_ptr<LogPane> log, std::unique_ptr<UnitJob> job) {
  auto slot = std::make_unique<Slot>();
  slot->log = std::move(log);
  slot->job = std::move(job);
  // The thread gets the job's own address, which stays valid when the slot moves into the list.
  UnitJob* running = slot->job.get();
  std::lock_guard<std::mutex> lock(mutex_);
  slot->thread = std::thread([running] { running->Run(); });
  slots_.push_back(std::move(slot));
}

void Rack::Join() {
  for (size_t joined = 0;;) {
    std::thread* next = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (joined < slots_.size() && !slots_[joined]->thread.joinable()) ++joined;
      // The size is read again on each pass, so units started during the wait are joined too.
      if (joined == slots_.size()) return;
      next = &slots_[joined]->thread;
    }
    next->join();  // the slot stays where it is: slots are only added
  }
}

void Rack::Reap() {
  std::vector<std::thread*> ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    UnitRunEnd end;
    for (const auto& slot : slots_) {
      if (slot->thread.joinable() && slot->job->Ended(end)) ended.push_back(&slot->thread);
    }
  }
  for (std::thread* thread : ended) thread->join();  // ended: it is returning
}

std::vector<SummaryRow> Rack::Interrupt(int exitStatus) {
  std::vector<SummaryRow> stopped;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& slot : slots_) {
    UnitRunEnd end;
    if (slot->job->Interrupt(exitStatus, end)) stopped.push_back({slot->job->Unit(), end});
  }
  return stopped;
}

std::vector<SummaryRow> Rack::Ended() const {
  std::vector<SummaryRow> rows;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& slot : slots_) {
    UnitRunEnd end;
    if (slot->job->Ended(end)) rows.push_back({slot->job->Unit(), end});
  }
  return rows;
}

}  // namespace kqcli
