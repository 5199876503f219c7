#pragma once
// The debugger's output channel. On this platform a trace line goes to
// standard error, one line per call, and only while tracing is on.
#include <functional>

namespace platform {

void SetTraceEnabled(bool on);
bool TraceEnabled();

// Hands one trace text to the channel; a line feed is added on output.
void DebugOutput(const char* text);

// Tests capture trace lines; an empty function restores standard error.
void SetDebugSink(std::function<void(const char*)> sink);

}  // namespace platform
