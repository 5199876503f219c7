/*
 * Both kinds of Post end as closures in one locked queue, and the thread that calls RunUntil or
 * Drain takes them out one at a time and runs them. Work posted from other threads so runs there,
 * in posting order.
 */
#include "tests/app/core/window_test_loop.h"

namespace apptest {

void TestLoop::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TestLoop::Post(uint32_t message, uintptr_t, intptr_t) {
  Post([this, message] {
    if (onMessage) onMessage(message);
  });
}

bool TestLoop::TakeOne(std::chrono::milliseconds wait) {
  std::function<void()> task;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, wait, [this] { return !queue_.empty(); })) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  // Run with the mutex released, so that a task can itself post.
  task();
  return true;
}

bool TestLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    TakeOne(std::chrono::milliseconds(20));
  }
  return true;
}

void TestLoop::Drain() {
  while (TakeOne(std::chrono::milliseconds(0))) {
  }
}

void TestFrontEnd::ArmIdle() {
  if (armed_) return;
  armed_ = true;
  loop_.Post([this] {
    // Cleared before the engine is driven, so that this very call can arm the next tick.
    armed_ = false;
    if (core) core->DriveEngine();
  });
}

}  // namespace apptest
