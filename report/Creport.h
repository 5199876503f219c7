#pragma once
// The progress log writer, the debug trace and the number parser.
#include <cstdint>

#include "platform/text_pane.h"

// Print modes; any other value acts as NewLine.
enum PrintMode : uint16_t { NewLine = 0, Append = 1, Replace = 2 };

class CReport {
 public:
  explicit CReport(platform::TextPane* memo);
  ~CReport() = default;

  // text: zero-terminated, without line breaks.
  void Print(const char* text, uint16_t mode);

 protected:
  platform::TextPane* memo;
};

namespace creport {
// Shared by every CReport of a thread: where the next line starts (just past
// the last line break), and what was appended to the last line since it was
// added. One pair per thread, so that engines on several threads each keep
// the position of their own log.
extern constinit thread_local int32_t caretPosition;
extern constinit thread_local int32_t appendedLength;
}  // namespace creport

// Size of a trace line with its terminator; longer texts are cut.
constexpr int kDebugTraceSize = 120;

// Formats one trace line (printf notation: %d, %s, %04x) and hands it to the
// debugger's output channel.
void DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a number: decimal, or with a prefix 0b, 0o/0q, 0h/0x, 0d after a
// leading zero. Stops at the first character that is no digit of the base.
int32_t ParseNumber(const char* text);
