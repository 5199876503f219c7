/*
 * Ends the process from the watcher's callback; _Exit runs no destructors, and output must outlive
 * the guard.
 */
#include "cli/interrupt.h"

#include <cstdlib>

#include "platform/console.h"

namespace kqcli {

InterruptGuard::InterruptGuard(const ConsolePane& output)
    : watcher_({platform::StopRequest::Interrupt}, [&output](platform::StopRequest) {
        if (output.LineOpen()) platform::WriteAll(output.Fd(), "\n", 1);
        std::_Exit(kExitInterrupted);
      }) {}

}  // namespace kqcli
