#include <cstdio>

#include "platform/debug_output.h"
#include "platform/terminal_text.h"

namespace platform {

// There is no debugger channel here: standard error stands in, while tracing.
void SystemDebugOutput(const char* text, bool tracing) {
  if (!tracing) return;
  // A trace line may carry what a device reported: no control character
  // of it reaches the terminal.
  std::fprintf(stderr, "%s\n", TerminalLine(text).c_str());
  std::fflush(stderr);
}

}  // namespace platform
