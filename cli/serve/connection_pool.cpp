#include "cli/serve/connection_pool.h"

#include "platform/thread_priority.h"

namespace kqcli::serve {

ConnectionPool::ConnectionPool(size_t cap) : cap_(cap) {
  threads_.reserve(cap);
  for (size_t i = 0; i < cap; ++i) threads_.emplace_back([this] { Work(); });
}

bool ConnectionPool::Take(std::function<void()> serve) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ending_ || open_ >= cap_) return false;
    ++open_;
    waiting_.push_back(std::move(serve));
  }
  ready_.notify_one();
  return true;
}

void ConnectionPool::Work() {
  platform::LowerThisThreadsPriority();
  for (;;) {
    std::function<void()> serve;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      serve = std::move(waiting_.front());
      waiting_.pop_front();
    }
    serve();
    std::lock_guard<std::mutex> lock(mutex_);
    --open_;
  }
}

void ConnectionPool::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

size_t ConnectionPool::Open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

}  // namespace kqcli::serve
