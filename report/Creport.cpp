/*
 * Writes progress lines into a text pane, formats trace lines and parses numbers. Print depends on
 * two per-thread values that it keeps in step with the pane between calls. NewLine takes the
 * position afresh from the pane, while Append and Replace compute it from the text lengths.
 */
#include "report/Creport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/debug_output.h"

namespace creport {
constinit thread_local int32_t caretPosition = 0;
constinit thread_local int32_t appendedLength = 0;
}  // namespace creport

using creport::appendedLength;
using creport::caretPosition;

namespace {
constexpr int32_t kLineBreak = 2;  // CR LF

int32_t Length(const char* text) { return static_cast<int32_t>(std::strlen(text)); }
}  // namespace

CReport::CReport(platform::TextPane* memo) : memo(memo) {}

void CReport::Print(const char* text, uint16_t mode) {
  if (memo == nullptr) return;
  if (text == nullptr) text = "";
  switch (mode) {
    case Append:
      // Steps back over the CR LF to the end of the last line; at 0 there is no break to step
      // over.
      if (caretPosition != 0) caretPosition -= kLineBreak;
      appendedLength += Length(text);
      memo->PlaceCaret(caretPosition);
      memo->ReplaceSelection(text);
      caretPosition += Length(text) + kLineBreak;
      memo->PlaceCaret(caretPosition);
      break;
    case Replace:
      if (caretPosition != 0) caretPosition -= kLineBreak;
      // With "10%" appended and caretPosition 10, Replace by "100%" goes to 8, then 5, selects 3
      // characters and ends at 5 + 4 + 2 = 11.
      caretPosition -= appendedLength;
      memo->PlaceCaret(caretPosition);
      memo->SetSelectionLength(appendedLength);
      memo->ReplaceSelection(text);
      appendedLength = Length(text);
      caretPosition += appendedLength + kLineBreak;
      memo->PlaceCaret(caretPosition);
      break;
    default:  // NewLine, and every other value
      memo->AddLine(text);
      caretPosition = memo->CaretPosition();
      appendedLength = 0;
      break;
  }
}

void DebugTrace(const char* format, ...) {
  char buffer[kDebugTraceSize];
  va_list args;
  va_start(args, format);
  // vsnprintf never writes past the buffer and always terminates it.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  platform::DebugOutput(buffer);
}

int32_t ParseNumber(const char* text) {
  if (text == nullptr) return 0;
  const signed char* p = reinterpret_cast<const signed char*>(text);
  uint32_t base = 10;
  // A zero before another digit stays decimal, so "010" gives 10, not 8.
  if (p[0] == '0' && p[1] != 0) {
    if (p[1] >= '0' && p[1] <= '9') {
      p += 1;
    } else {
      const int prefix = (p[1] >= 'a' && p[1] <= 'z') ? p[1] - 'a' + 'A' : p[1];
      switch (prefix) {
        case 'B': base = 2; break;
        case 'O': case 'Q': base = 8; break;
        case 'H': case 'X': base = 16; break;
        default: base = 10; break;
      }
      p += 2;
    }
  }
  uint32_t value = 0;  // unsigned: wraps on overflow like 32-bit arithmetic
  for (;; ++p) {
    const int c = *p;
    // The mask folds case: 'f' becomes 70, and 70 - 55 is 15. The terminating zero gives a
    // negative digit and so ends the loop.
    const int digit = (c > '9' && base > 10) ? (c & 0x5F) - 55 : c - '0';
    if (digit < 0 || static_cast<uint32_t>(digit) >= base) break;
    value = value * base + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(value);
}
