/*
 * Passes messages to a target, and keeps them in a mutex-guarded queue that hands them out oldest
 * first.
 */
#include "platform/window_messages.h"

namespace platform {

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (window == nullptr) return false;
  window->Post(message, wParam, lParam);
  return true;
}

void MessageQueue::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back({message, wParam, lParam});
}

// Does not wait: on an empty queue it returns at once and leaves out unchanged.
bool MessageQueue::Take(PostedMessage& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  return true;
}

}  // namespace platform
