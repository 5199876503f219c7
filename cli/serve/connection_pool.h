#pragma once
// The threads that serve connections, as many as connections may be open:
// a connection is taken only while fewer than the cap are open (each open
// one has its thread at once, none waits in a queue), else refused there
// and then by the caller.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kqcli::serve {

class ConnectionPool {
 public:
  explicit ConnectionPool(size_t cap);
  ~ConnectionPool() { Shutdown(); }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Runs serve on a thread of the pool, or returns false at once when cap
  // connections are open (serve is not run).
  bool Take(std::function<void()> serve);
  // Lets the connections that run end, then joins the threads.
  void Shutdown();
  size_t Open() const;

 private:
  void Work();

  const size_t cap_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> waiting_;  // never more than the idle threads
  size_t open_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kqcli::serve
