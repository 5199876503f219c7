#include "cli/serve/stream_writer.h"

#include <charconv>

#include "platform/thread_priority.h"

namespace kqcli::serve {
namespace {

// text as one chunk of a chunked body: its size in hex, CR LF, text, CR LF.
std::string Chunk(const std::string& text) {
  char size[20];
  const auto end = std::to_chars(size, size + sizeof size, text.size(), 16).ptr;
  return std::string(size, end) + "\r\n" + text + "\r\n";
}

}  // namespace

struct StreamWriter::Stream {
  platform::SocketHandle socket = 0;
  std::shared_ptr<EventHub::Reader> reader;
  std::string pending;  // chunks not yet taken by the system
  size_t sentOf = 0;    // of pending
  Clock::time_point lastSent = Clock::now();
  Clock::time_point pendingSince{};
  bool ended = false;
};

StreamWriter::StreamWriter(EventHub& hub, int ioWaitMs, int idleMs)
    : hub_(hub), ioWait_(ioWaitMs), idle_(idleMs), thread_([this] { Run(); }) {}

void StreamWriter::Carry(platform::SocketHandle socket, std::shared_ptr<EventHub::Reader> reader) {
  Stream stream;
  stream.socket = socket;
  stream.reader = std::move(reader);
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  streams_.push_back(&stream);
  lock.unlock();
  hub_.Wake();  // its first events may be queued already
  lock.lock();
  ended_.wait(lock, [&] { return stream.ended; });
}

void StreamWriter::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  hub_.Wake();
  thread_.join();
}

void StreamWriter::Run() {
  platform::LowerThisThreadsPriority();
  uint64_t seen = 0;
  Clock::time_point lastRound{};
  for (;;) {
    bool waiting;  // some stream has bytes the system did not take yet
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
      waiting = false;
      for (const Stream* stream : streams_) waiting = waiting || !stream->pending.empty();
    }
    seen = hub_.Wait(seen, waiting ? kGatherMs : 1000);
    std::this_thread::sleep_until(lastRound + std::chrono::milliseconds(kGatherMs));
    lastRound = Clock::now();
    Round();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (Stream* stream : streams_) stream->ended = true;
  streams_.clear();
  ended_.notify_all();
}

// Gives every stream what it has to send; ends those that are done.
void StreamWriter::Round() {
  const Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  bool endedAny = false;
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (Serve(**it, now)) {
      ++it;
      continue;
    }
    (*it)->ended = true;
    it = streams_.erase(it);
    endedAny = true;
  }
  if (endedAny) ended_.notify_all();
}

// Sends what the stream has, taking more from its reader each time all
// went out (which also tells a drain it went out); false when it ends.
bool StreamWriter::Serve(Stream& stream, Clock::time_point now) const {
  for (;;) {
    if (stream.pending.empty()) {
      std::string text;
      switch (stream.reader->Next(text, 0)) {
        case EventHub::Reader::Take::End: return false;
        case EventHub::Reader::Take::Idle:
          if (now - stream.lastSent < idle_) return true;
          text = ":\n\n";
          break;
        case EventHub::Reader::Take::Events: break;
      }
      stream.pending = Chunk(text);
      stream.sentOf = 0;
      stream.pendingSince = now;
    }
    const long sent = platform::SendSome(stream.socket, stream.pending.data() + stream.sentOf,
                                         stream.pending.size() - stream.sentOf);
    if (sent < 0) return false;
    stream.sentOf += static_cast<size_t>(sent);
    if (stream.sentOf < stream.pending.size()) return now - stream.pendingSince < ioWait_;
    stream.pending.clear();
    stream.lastSent = now;
  }
}

}  // namespace kqcli::serve
