#include "cli/outputs/console_pane.h"

#include "platform/console.h"

namespace kqcli {
namespace {

constexpr char kBreak[] = "\r\n";

bool EndsWithBreak(const std::string& text) {
  return text.size() >= 2 && text.compare(text.size() - 2, 2, kBreak) == 0;
}

size_t CommonPrefix(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

void ConsolePane::AddLine(const char* text) {
  model_.AddLine(text);
  Mirror(false);
}

void ConsolePane::PlaceCaret(int32_t position) { model_.PlaceCaret(position); }

void ConsolePane::SetSelectionLength(int32_t length) { model_.SetSelectionLength(length); }

void ConsolePane::ReplaceSelection(const char* text) {
  model_.ReplaceSelection(text);
  Mirror(false);
}

void ConsolePane::Clear() {
  model_.Clear();
  Mirror(false);
}

void ConsolePane::EndLine() { Mirror(true); }

void ConsolePane::BeforeNote() {
  if (!platform::IsTerminal(fd_) || !platform::IsTerminal(platform::kStandardError)) return;
  Mirror(true);
  if (!lineOpen_.load()) return;
  WriteAll("\n", 1);
  brokeForNote_ = true;
}

std::string ConsolePane::LastLine() const {
  std::string text = model_.Text();
  if (EndsWithBreak(text)) text.resize(text.size() - 2);
  const size_t start = text.rfind(kBreak);
  return start == std::string::npos ? text : text.substr(start + 2);
}

void ConsolePane::Mirror(bool complete) {
  const std::string& text = model_.Text();
  std::string target = text;
  if (!complete && EndsWithBreak(target)) target.resize(target.size() - 2);

  if (mirrored_.compare(0, std::string::npos, target, 0, mirrored_.size()) == 0 &&
      mirrored_.size() <= target.size()) {
    Emit(target.substr(mirrored_.size()));  // the usual case: the log only grew
    mirrored_ = target;
    return;
  }
  if (mirrored_.size() == target.size() + 2 && EndsWithBreak(mirrored_) &&
      mirrored_.compare(0, target.size(), target) == 0) {
    return;  // only the line break, already sent, is held back now
  }
  // Text already written has changed (a replacement, or a cleared log): the
  // output cannot take it back, so the changed line is written again in full
  // on a line of its own.
  const size_t same = CommonPrefix(mirrored_, target);
  const size_t lineBreak = same == 0 ? std::string::npos : target.rfind(kBreak, same - 1);
  size_t lineStart = lineBreak == std::string::npos ? 0 : lineBreak + 2;
  if (lineStart > same) lineStart = 0;
  if (lineOpen_.load()) WriteAll("\n", 1);
  brokeForNote_ = false;
  Emit(target.substr(lineStart));
  mirrored_ = target;
}

void ConsolePane::Emit(const std::string& modelText) {
  if (modelText.empty()) return;
  std::string out;
  out.reserve(modelText.size());
  // The line a note ended: its break went out already; more text on it
  // goes on below the note.
  const bool broken = brokeForNote_;
  brokeForNote_ = false;
  for (size_t i = broken && modelText.compare(0, 2, kBreak) == 0 ? 2 : 0; i < modelText.size(); ++i) {
    if (modelText[i] == '\r' && i + 1 < modelText.size() && modelText[i + 1] == '\n') continue;
    out += modelText[i];
  }
  WriteAll(out.data(), out.size());
}

void ConsolePane::WriteAll(const char* data, size_t size) {
  if (size == 0) return;
  lineOpen_.store(data[size - 1] != '\n');
  // A reader that went away must not stop the update.
  if (!failed_ && !platform::WriteAll(fd_, data, size)) failed_ = true;
}

}  // namespace kqcli
