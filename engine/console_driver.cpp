#include "engine/console_driver.h"

size_t ConsoleDriver::Drain(const std::function<void(uint32_t message)>& onMessage) {
  size_t count = 0;
  platform::PostedMessage posted{};
  while (queue_.Take(posted)) {
    ++count;
    if (onMessage) onMessage(posted.message);
  }
  return count;
}

bool ConsoleDriver::RunUntilIdle(CZELKflash& engine,
                                 const std::function<void(uint32_t message)>& onMessage) {
  for (;;) {
    if (StopRequested()) return false;
    bool done = true;  // set before every call, as the application's idle event does
    engine.OnIdle(nullptr, done);
    Drain(onMessage);
    // Only the Idle state leaves done true, and it posts nothing, so no
    // handler can have stored a new command after such a call.
    if (done) return true;
  }
}
