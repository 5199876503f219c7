#pragma once
// Forwarding beside the unit jobs: a thread that sends the local store's
// outbox to the line's database and marks each record forwarded once the
// server has committed it. Nothing a unit does waits for it. When the server
// is down, slow or refuses, it says so once (a line for standard error and
// an event), tries again with a growing pause, and sends the backlog once
// the server is back; what it could not send waits in the store for the
// next start. The password never appears in what it says.
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "cli/records/line_database.h"
#include "cli/records/local_store.h"

namespace kqcli {

struct ForwarderCalls {
  std::function<void(const std::string& text)> notice;  // whole lines for standard error
  std::function<void(const nlohmann::json& event)> event;
};

class Forwarder {
 public:
  Forwarder(LocalStore& store, std::string url, ForwarderCalls calls);
  ~Forwarder() { Stop(); }
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  void Start();
  // A record was added: send it now rather than at the next look.
  void Wake();
  // Waits up to limit for the outbox to be sent; false when records wait
  // (the server is down, or slow). The count of those left in waiting.
  bool Drain(std::chrono::milliseconds limit, int64_t& waiting);
  // Ends the thread, at once even in the middle of a call to the server.
  void Stop();

 private:
  void Loop();
  // One batch of the outbox; false when it failed (reason in error).
  bool SendBatch(size_t& sent, std::string& error);
  void Failed(const std::string& error);
  void Succeeded(size_t sent);
  void Pause(std::chrono::milliseconds time);

  LocalStore& store_;
  const std::string url_;
  const ForwarderCalls calls_;
  std::atomic<bool> stop_{false};
  LineDatabase database_{&stop_};

  std::mutex mutex_;
  std::condition_variable changed_;
  bool wake_ = false;
  bool down_ = false;            // said so; says so again once it is back
  bool idle_ = false;            // the outbox was found empty since the last wake
  std::chrono::milliseconds pause_{0};
  std::thread thread_;
};

}  // namespace kqcli
