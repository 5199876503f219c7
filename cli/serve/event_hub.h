#pragma once
// The event stream's readers: every event published goes to each reader's
// queue, and each reader's connection takes what its queue holds. A queue
// holds at most kQueueLimit events: a reader that falls that far behind (it
// does not read, or reads too slowly) is dropped, never buffered without
// bound, and the unit jobs that publish never wait for a reader.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace kqcli::serve {

class EventHub {
 public:
  static constexpr size_t kQueueLimit = 512;

  class Reader;

  EventHub() = default;
  ~EventHub() { Close(); }
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // A new reader, which gets every event published from now on; null once
  // the hub is closed.
  std::shared_ptr<Reader> Join();
  // Gives text (one whole message of the stream) to every reader.
  void Publish(const std::string& text);
  // Waits up to waitMs until every reader has sent what its queue held: its
  // queue is empty and it came back for more (the last events are out
  // before the station ends, not only taken by a thread the end cuts short).
  void Drain(int waitMs);
  // Every reader is told to end; Join gives none after.
  void Close();
  // Waits up to waitMs for a publish or a wake after the one numbered
  // seen, or the close; the number of the last.
  uint64_t Wait(uint64_t seen, int waitMs);
  // Ends a Wait as a publish would.
  void Wake();
  size_t Readers() const;
  // How many readers were dropped for falling behind.
  size_t Dropped() const;

 private:
  friend class Reader;
  void Leave(Reader* reader);

  mutable std::mutex mutex_;
  // Apart, so that a reader taking its events wakes a drain, not every
  // other reader: with many readers that would be each event's cost squared.
  std::condition_variable changed_;  // a queue grew, or readers end
  std::condition_variable drained_;  // a queue emptied, or a reader ended or left
  std::list<Reader*> readers_;
  size_t dropped_ = 0;
  uint64_t changes_ = 0;  // publishes and wakes
  bool closed_ = false;
};

class EventHub::Reader {
 public:
  enum class Take { Events, Idle, End };
  explicit Reader(EventHub& hub) : hub_(hub) {}
  ~Reader() { hub_.Leave(this); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Waits up to waitMs for events and moves them all into text: Events, or
  // Idle when none came; End once the reader was dropped or the hub closed.
  // The events given are counted as sent when the reader calls again.
  // waitMs 0: only looks.
  Take Next(std::string& text, int waitMs);

 private:
  friend class EventHub;
  EventHub& hub_;
  std::deque<std::shared_ptr<const std::string>> queue_;  // under the hub's mutex
  bool ended_ = false;
  bool sending_ = false;  // took events and has not come back since
};

}  // namespace kqcli::serve
