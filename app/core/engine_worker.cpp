/*
 * One thread serves a single job slot: Start fills it and wakes Serve, which runs the job without
 * the lock and posts Finished back, and that frees the slot for the next Start. The flags busy_
 * and stopped_ need no lock because they stay on the window's thread.
 */
#include "app/core/engine_worker.h"

#include <utility>

EngineWorker::EngineWorker(UiThread& ui) : ui_(ui), thread_([this] { Serve(); }) {}

EngineWorker::~EngineWorker() { Stop(); }

bool EngineWorker::Start(Job job, std::function<void()> then) {
  if (busy_ || stopped_) return false;
  busy_ = true;
  then_ = std::move(then);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
  }
  wake_.notify_one();
  return true;
}

void EngineWorker::Stop() {
  if (stopped_) return;
  stopped_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  alive_.reset();  // a return already posted finds nothing to run
  busy_ = false;
  then_ = nullptr;
}

void EngineWorker::Serve() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || job_; });
      // Stopping wins over a job still waiting in the slot, which is then dropped unrun.
      if (stopping_) return;
      job = std::move(job_);
      job_ = nullptr;
    }
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued behind whatever the job posted to the window's thread.
    ui_.Post([this, token = token_, failure] {
      if (token.expired()) return;
      Finished(failure);
    });
  }
}

void EngineWorker::Finished(const std::exception_ptr& failure) {
  // Cleared first, so then() may call Start again and a throwing job does not leave the worker
  // busy.
  busy_ = false;
  const std::function<void()> then = std::exchange(then_, nullptr);
  if (failure) std::rethrow_exception(failure);  // shown by the toolkit's error box
  if (then) then();
}
