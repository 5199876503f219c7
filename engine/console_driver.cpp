#include "engine/console_driver.h"

void ConsoleDriver::RunUntilIdle(CZELKflash& engine) {
  platform::PostedMessage posted{};
  for (;;) {
    bool done = true;  // set before every call, as the application's idle event does
    engine.OnIdle(nullptr, done);
    while (queue_.Take(posted)) {
      // let go: no window waits for it
    }
    // Only the Idle state leaves done true, and it posts nothing.
    if (done) return;
  }
}
