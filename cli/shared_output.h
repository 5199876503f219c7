#pragma once
// One output stream shared by several units' threads: each piece handed
// over goes out whole, never cut into by another thread's.
#include <mutex>
#include <string>

#include "platform/console.h"

namespace kqcli {

class SharedOutput {
 public:
  explicit SharedOutput(int fd) : fd_(fd) {}
  void Write(const std::string& whole) {
    std::lock_guard<std::mutex> lock(mutex_);
    platform::WriteAll(fd_, whole.data(), whole.size());
  }
  int Fd() const { return fd_; }

 private:
  std::mutex mutex_;
  int fd_;
};

}  // namespace kqcli
