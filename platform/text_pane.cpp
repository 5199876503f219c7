/*
 * Keeps the pane's text in one string, with the caret as a byte offset into it and the selection
 * as a length forward from the caret. Methods that move the caret or change the text empty the
 * selection, so ReplaceSelection can use both as they stand.
 */
#include "platform/text_pane.h"

#include <cstring>

namespace platform {

int32_t MemoryTextPane::Clamp(int32_t position) const {
  const int32_t size = static_cast<int32_t>(text_.size());
  if (position < 0) return 0;
  return position > size ? size : position;
}

void MemoryTextPane::AddLine(const char* text) {
  text_ += text ? text : "";
  text_ += "\r\n";
  caret_ = static_cast<int32_t>(text_.size());
  selection_ = 0;
}

void MemoryTextPane::PlaceCaret(int32_t position) {
  caret_ = Clamp(position);
  selection_ = 0;
}

void MemoryTextPane::SetSelectionLength(int32_t length) {
  // With 10 bytes of text and the caret at 8, a length of 5 becomes Clamp(13) - 8 = 2.
  selection_ = Clamp(caret_ + (length < 0 ? 0 : length)) - caret_;
}

void MemoryTextPane::ReplaceSelection(const char* text) {
  const char* insert = text ? text : "";
  text_.replace(static_cast<size_t>(caret_), static_cast<size_t>(selection_), insert);
  caret_ += static_cast<int32_t>(std::strlen(insert));
  selection_ = 0;
}

void MemoryTextPane::Clear() {
  text_.clear();
  caret_ = 0;
  selection_ = 0;
}

std::string MemoryTextPane::Visible() const {
  std::string out;
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') {
      out += "\xE2\x8F\x8E\n";
      ++i;
    } else {
      out += text_[i];
    }
  }
  return out;
}

}  // namespace platform
