#pragma once
// Drives the engine without a window system: the idle loop of a console
// program or a test. It owns the message queue that serves as the engine's
// window handle, calls OnIdle until the engine rests in Idle, and after each
// call hands the posted messages to the front end, so that it can react
// (for instance store "Continue") between two transitions.
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/CUSB_Flash.h"
#include "platform/window_messages.h"

class ConsoleDriver {
 public:
  // Handle to construct the engine with; messages posted to it are queued here.
  platform::WindowHandle Handle() { return &queue_; }

  // Calls engine.OnIdle until `done` stays true, and after each call hands
  // every queued message, oldest first, to onMessage (which may be empty).
  // Returns true when the engine came to rest, false when a stop request
  // ended the loop between two transitions (the engine is then left where it
  // stood; store Finish and run again to close the link).
  bool RunUntilIdle(CZELKflash& engine, const std::function<void(uint32_t message)>& onMessage);

  // Asks a running loop to return before its next transition. Safe to call
  // from another thread or a signal handler. The request stays until cleared.
  void RequestStop() { stop_.store(true); }
  void ClearStop() { stop_.store(false); }
  bool StopRequested() const { return stop_.load(); }

  // Hands queued messages to onMessage; returns how many there were.
  size_t Drain(const std::function<void(uint32_t message)>& onMessage);

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from signal handlers");
  platform::MessageQueue queue_;
  std::atomic<bool> stop_{false};
};
