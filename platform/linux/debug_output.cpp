#include <cstdio>

#include "platform/debug_output.h"

namespace platform {

// There is no debugger channel here: standard error stands in, while tracing.
void SystemDebugOutput(const char* text, bool tracing) {
  if (!tracing) return;
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

}  // namespace platform
