#pragma once
// Posting a message to a window. A post only queues: the message is handled
// after the caller has returned to its loop, never during the call.
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  // Must only queue the message.
  virtual void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

// The opaque window handle the engine posts to; null means "no window".
using WindowHandle = MessageTarget*;

// Returns false, posting nothing, for a null handle.
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct PostedMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// A plain queue for front ends without a window system (console, tests).
class MessageQueue : public MessageTarget {
 public:
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // Takes the oldest message; false when the queue is empty.
  bool Take(PostedMessage& out);

 private:
  std::mutex mutex_;
  std::deque<PostedMessage> queue_;
};

}  // namespace platform
