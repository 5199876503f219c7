#pragma once
// The window's own thread as other threads reach it: a task handed over is
// run there later, behind every message already posted to the window, never
// during the call. Each toolkit has its own (a queued call on Qt, a posted
// message on Win32); tests drain a plain queue.
#include <functional>

class UiThread {
 public:
  virtual ~UiThread() = default;
  // Any thread. A task still queued when its target is gone is dropped.
  virtual void Post(std::function<void()> task) = 0;
};
