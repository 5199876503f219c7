#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/debug_output.h"

namespace platform {

// The debugger always gets the line; standard error only while tracing.
void SystemDebugOutput(const char* text, bool tracing) {
  const std::string line = std::string(text) + '\n';
  OutputDebugStringA(line.c_str());
  if (!tracing) return;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
