#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/debug_output.h"
#include "platform/terminal_text.h"

namespace platform {

// The debugger always gets the line; standard error only while tracing.
void SystemDebugOutput(const char* text, bool tracing) {
  const std::string line = std::string(text) + '\n';
  OutputDebugStringA(line.c_str());
  if (!tracing) return;
  // A console acts on escape sequences too: none that a device reported.
  std::fputs((TerminalLine(text) + '\n').c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace platform
