/*
 * Sends each trace text to one place: the process-wide sink if set, else the thread's own sink
 * while tracing is on, else the system's channel.
 */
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
thread_local std::function<void(const char*)> threadSink;
}  // namespace

void SetTraceEnabled(bool on) { traceOn = on; }
bool TraceEnabled() { return traceOn; }

void DebugOutput(const char* text) {
  if (text == nullptr) text = "";
  {
    // The lock is held while the sink runs, so a sink must not call DebugOutput or SetDebugSink
    // itself.
    std::lock_guard<std::mutex> lock(sinkMutex);
    if (Sink()) {
      Sink()(text);
      return;
    }
  }
  if (traceOn && threadSink) {
    threadSink(text);
    return;
  }
  SystemDebugOutput(text, traceOn);
}

void SetThreadDebugSink(std::function<void(const char*)> sink) { threadSink = std::move(sink); }

void SetDebugSink(std::function<void(const char*)> sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  Sink() = std::move(sink);
}

}  // namespace platform
