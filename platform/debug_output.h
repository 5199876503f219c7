#pragma once
// The debugger's output channel, one line per call. On Linux a trace line
// goes to standard error, and only while tracing is on; on Windows it goes to
// the debugger (OutputDebugStringA) always, and to standard error as well
// while tracing is on.
#include <functional>

namespace platform {

void SetTraceEnabled(bool on);
bool TraceEnabled();

// Hands one trace text to the channel; a line feed is added on output.
void DebugOutput(const char* text);

// Tests capture trace lines; an empty function restores the system's channel.
void SetDebugSink(std::function<void(const char*)> sink);

// The system's channel behind DebugOutput (one per platform folder).
void SystemDebugOutput(const char* text, bool tracing);

}  // namespace platform
