#pragma once
// One thread writes every event stream. A connection that asks for the
// stream hands its socket here and sleeps until its stream ends; an event
// wakes this one thread, which sends it to each connection without
// waiting. With many readers an event then costs a send each, not a thread
// woken each. A reader whose connection takes nothing for ioWaitMs, or
// fails, has its stream ended; so has every reader once the hub closes.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cli/serve/event_hub.h"
#include "platform/socket_io.h"

namespace kqcli::serve {

class StreamWriter {
 public:
  // Events that come within kGatherMs of a round go out with the next
  // round's, in one send a connection.
  static constexpr int kGatherMs = 20;

  // idleMs: a stream with nothing to say says so this often (a comment),
  // which finds a reader that went away.
  StreamWriter(EventHub& hub, int ioWaitMs, int idleMs);
  ~StreamWriter() { Stop(); }
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  // Sends reader's events on socket, each as a chunk of a chunked body,
  // until the stream ends (above) or Stop; returns then. The socket stays
  // the caller's.
  void Carry(platform::SocketHandle socket, std::shared_ptr<EventHub::Reader> reader);
  // Every stream ends; the thread is joined. Carry returns at once after.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;
  struct Stream;
  void Run();
  void Round();
  bool Serve(Stream& stream, Clock::time_point now) const;

  EventHub& hub_;
  const std::chrono::milliseconds ioWait_;
  const std::chrono::milliseconds idle_;
  std::mutex mutex_;
  std::condition_variable ended_;  // a stream ended, or the writer stops
  std::list<Stream*> streams_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kqcli::serve
