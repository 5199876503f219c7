#pragma once
// Drives the engine without a window system: the idle loop of a console
// program. It owns the message queue that serves as the engine's window
// handle and calls OnIdle until the engine rests in Idle. A console has no
// window to tell: the front end reads the engine's outcome once it rests,
// and the messages posted meanwhile are let go.
#include "engine/CUSB_Flash.h"
#include "platform/window_messages.h"

class ConsoleDriver {
 public:
  // Handle to construct the engine with; messages posted to it are queued here.
  platform::WindowHandle Handle() { return &queue_; }

  // Calls engine.OnIdle until the engine rests in Idle (store "Start",
  // "Continue" or "Finish" first).
  void RunUntilIdle(CZELKflash& engine);

 private:
  platform::MessageQueue queue_;
};
