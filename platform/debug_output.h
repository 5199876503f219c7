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

// The system's channel behind DebugOutput (one per platform folder). A
// line it shows on a terminal goes through TerminalLine (terminal_text.h).
void SystemDebugOutput(const char* text, bool tracing);

// While tracing is on, the trace lines of the calling thread go to sink
// instead of the system's channel (a program that runs one engine per
// thread marks each line with its unit); an empty function restores the
// channel. A sink set with SetDebugSink still takes every line first.
void SetThreadDebugSink(std::function<void(const char*)> sink);

}  // namespace platform
