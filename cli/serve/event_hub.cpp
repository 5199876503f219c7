#include "cli/serve/event_hub.h"

#include <algorithm>
#include <chrono>

namespace kqcli::serve {

std::shared_ptr<EventHub::Reader> EventHub::Join() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return nullptr;
  auto reader = std::make_shared<Reader>(*this);
  readers_.push_back(reader.get());
  return reader;
}

void EventHub::Leave(Reader* reader) {
  std::lock_guard<std::mutex> lock(mutex_);
  readers_.remove(reader);
  drained_.notify_all();
}

void EventHub::Publish(const std::string& text) {
  // One copy of the text, shared by every queue.
  const auto shared = std::make_shared<const std::string>(text);
  std::lock_guard<std::mutex> lock(mutex_);
  bool dropped = false;
  for (Reader* reader : readers_) {
    if (reader->ended_) continue;
    if (reader->queue_.size() >= kQueueLimit) {
      reader->ended_ = true;
      reader->queue_.clear();
      ++dropped_;
      dropped = true;
      continue;
    }
    reader->queue_.push_back(shared);
  }
  ++changes_;
  changed_.notify_all();
  if (dropped) drained_.notify_all();
}

void EventHub::Drain(int waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  drained_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
    return std::all_of(readers_.begin(), readers_.end(),
                       [](const Reader* reader) {
                         return reader->ended_ || (reader->queue_.empty() && !reader->sending_);
                       });
  });
}

void EventHub::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  for (Reader* reader : readers_) reader->ended_ = true;
  changed_.notify_all();
  drained_.notify_all();
}

uint64_t EventHub::Wait(uint64_t seen, int waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return closed_ || changes_ != seen; });
  return changes_;
}

void EventHub::Wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++changes_;
  changed_.notify_all();
}

size_t EventHub::Readers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readers_.size();
}

size_t EventHub::Dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

EventHub::Reader::Take EventHub::Reader::Next(std::string& text, int waitMs) {
  std::unique_lock<std::mutex> lock(hub_.mutex_);
  if (sending_) {
    sending_ = false;
    hub_.drained_.notify_all();
  }
  // A look that does not wait makes no call to the system: the writer looks
  // at every reader each round.
  if (waitMs > 0) {
    hub_.changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return ended_ || !queue_.empty(); });
  }
  if (ended_) return Take::End;
  if (queue_.empty()) return Take::Idle;
  for (const auto& event : queue_) text += *event;
  queue_.clear();
  sending_ = true;
  return Take::Events;
}

}  // namespace kqcli::serve
