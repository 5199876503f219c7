#include "platform/debug_output.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {
std::atomic<bool> traceOn{false};
std::mutex sinkMutex;
std::function<void(const char*)>& Sink() {
  static std::function<void(const char*)> sink;
  return sink;
}
}  // namespace

void SetTraceEnabled(bool on) { traceOn = on; }
bool TraceEnabled() { return traceOn; }

void DebugOutput(const char* text) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  if (Sink()) {
    Sink()(text ? text : "");
    return;
  }
  SystemDebugOutput(text ? text : "", traceOn);
}

void SetDebugSink(std::function<void(const char*)> sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  Sink() = std::move(sink);
}

}  // namespace platform
