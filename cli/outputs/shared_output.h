#pragma once
// One output stream shared by several units' threads: each piece handed
// over goes out whole, never cut into by another thread's.
#include <mutex>
#include <string>

#include "cli/outputs/progress_display.h"
#include "platform/console.h"

namespace kqcli {

class SharedOutput {
 public:
  explicit SharedOutput(int fd) : fd_(fd) {}
  void Write(const std::string& whole) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (display_ != nullptr) {
      display_->Around([&] { platform::WriteAll(fd_, whole.data(), whole.size()); });
    } else {
      platform::WriteAll(fd_, whole.data(), whole.size());
    }
  }
  // Output on the terminal of a progress display goes around it; set before
  // any thread writes.
  void SetDisplay(ProgressDisplay* display) { display_ = display; }
  int Fd() const { return fd_; }

 private:
  std::mutex mutex_;
  int fd_;
  ProgressDisplay* display_ = nullptr;
};

}  // namespace kqcli
