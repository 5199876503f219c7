#include "cli/outputs/interrupt.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli/job/exit_status.h"
#include "cli/outputs/prompt.h"
#include "platform/console.h"
#include "platform/serial_device.h"

namespace kqcli {
namespace {

constexpr auto kLastWordsLimit = std::chrono::seconds(3);

int ExitStatusOf(platform::StopRequest request) {
  switch (request) {
    case platform::StopRequest::Terminate: return kExitTerminated;
    case platform::StopRequest::HangUp: return kExitHangUp;
    case platform::StopRequest::Interrupt: break;
  }
  return kExitInterrupted;
}

}  // namespace

InterruptGuard::InterruptGuard(const ConsolePane* output)
    : output_(output),
      watcher_({platform::StopRequest::Interrupt, platform::StopRequest::Terminate,
                platform::StopRequest::HangUp},
               [this](platform::StopRequest request) { Leave(request); }) {}

void InterruptGuard::SetLastWords(std::function<void(int& exitStatus)> lastWords) {
  std::lock_guard<std::mutex> lock(lastWordsMutex_);
  lastWords_ = std::move(lastWords);
}

void InterruptGuard::Leave(platform::StopRequest request) {
  if (PromptOpen()) platform::WriteAll(platform::kStandardError, "\n", 1);
  if (output_ != nullptr && output_->LineOpen()) platform::WriteAll(output_->Fd(), "\n", 1);
  platform::ReleaseHeldDevicesForExit();
  int status = ExitStatusOf(request);
  // A write to an output that nobody reads would block for ever.
  std::thread([status] {
    std::this_thread::sleep_for(kLastWordsLimit);
    std::_Exit(status);
  }).detach();
  // Never released: a run that is ending waits in SetLastWords rather than
  // free what the last words read.
  lastWordsMutex_.lock();
  if (lastWords_) lastWords_(status);
  std::_Exit(status);
}

}  // namespace kqcli
