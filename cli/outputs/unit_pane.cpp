#include "cli/outputs/unit_pane.h"

#include "platform/terminal_text.h"

namespace kqcli {

std::string Mark(const UnitEntry& unit) {
  // Appended rather than "[" + ...: GCC 12 sees a false overlap in the latter.
  std::string mark = "[";
  mark += platform::TerminalText(unit.label, kMarkColumns);
  mark += "] ";
  return mark;
}

void UnitPane::AddLine(const char* text) {
  EndLine();
  model_.AddLine(text);
  pending_ = true;
}

void UnitPane::Clear() {
  EndLine();
  model_.Clear();
}

void UnitPane::EndLine() {
  if (!pending_) return;
  pending_ = false;
  const std::string& text = model_.Text();  // every line ends in "\r\n"
  const size_t end = text.size() >= 2 ? text.size() - 2 : 0;
  const size_t before = end == 0 ? std::string::npos : text.rfind("\r\n", end - 1);
  const size_t start = before == std::string::npos ? 0 : before + 2;
  output_.Write(mark_ + text.substr(start, end - start) + "\n");
}

}  // namespace kqcli
