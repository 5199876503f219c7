#pragma once
// A window's thread for tests of the toolkit-free core: one queue that takes
// the engine's posted messages, the worker's returns and the idle ticks in
// the order they come, and a front end that notes what the core asks for.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/core/ui_thread.h"
#include "app/core/window_core.h"
#include "platform/window_messages.h"

namespace apptest {

class TestLoop : public UiThread, public platform::MessageTarget {
 public:
  // Messages go to this handler when they are taken from the queue.
  std::function<void(uint32_t)> onMessage;

  void Post(std::function<void()> task) override;
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // Runs what is queued, waiting for more, until done() or the time is up.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(120));
  // Runs what is queued now and what that queues, without waiting.
  void Drain();

 private:
  bool TakeOne(std::chrono::milliseconds wait);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

class TestFrontEnd : public WindowFrontEnd {
 public:
  explicit TestFrontEnd(TestLoop& loop) : loop_(loop) {}
  WindowCore* core = nullptr;

  ControlStates states;
  layout::Control focus = layout::Control::Form1;
  bool shown = false;
  bool boxShown = false;
  int boxShows = 0;
  bool closed = false;  // the window is gone
  int noEngineBoxes = 0;

  void ShowStates(const ControlStates& now) override { states = now; }
  void GiveFocus(layout::Control control) override { focus = control; }
  void ShowWindowNow() override { shown = true; }
  void ShowUpdateRunningBox() override {
    boxShown = true;
    ++boxShows;
  }
  void CloseUpdateRunningBox() override { boxShown = false; }
  void CloseWindow() override {
    if (!closed && core->CloseRequested()) closed = true;
  }
  void ArmIdle() override;
  void ShowNoEngineBox() override { ++noEngineBoxes; }

 private:
  TestLoop& loop_;
  bool armed_ = false;
};

}  // namespace apptest
