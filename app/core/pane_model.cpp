/*
 * Guards a text pane with a mutex: edits of the text go through Change, which then reports them,
 * while caret moves and reads just take the lock. ChangeFrom lets a view replace only the tail
 * that differs.
 */
#include "app/core/pane_model.h"

#include <algorithm>

void PaneModel::Change(const std::function<void(platform::MemoryTextPane&)>& operation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    operation(pane_);
  }
  // Runs after the lock is released, so the callback can call Text() without deadlocking on
  // mutex_.
  if (onChange_) onChange_();
}

void PaneModel::AddLine(const char* text) {
  Change([text](platform::MemoryTextPane& pane) { pane.AddLine(text); });
}

int32_t PaneModel::CaretPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pane_.CaretPosition();
}

// Caret and selection change no text: nothing to show.
void PaneModel::PlaceCaret(int32_t position) {
  std::lock_guard<std::mutex> lock(mutex_);
  pane_.PlaceCaret(position);
}

void PaneModel::SetSelectionLength(int32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  pane_.SetSelectionLength(length);
}

void PaneModel::ReplaceSelection(const char* text) {
  Change([text](platform::MemoryTextPane& pane) { pane.ReplaceSelection(text); });
}

void PaneModel::Clear() {
  Change([](platform::MemoryTextPane& pane) { pane.Clear(); });
}

std::string PaneModel::Text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pane_.Text();
}

PaneModel::TailChange PaneModel::ChangeFrom(const std::string& shown, const std::string& now) {
  const size_t n = std::min(shown.size(), now.size());
  size_t same = 0;
  while (same < n && shown[same] == now[same]) ++same;
  // With "a\rb" shown and "a\r\n" now, two characters match; stepping back gives from 1 and text
  // "\r\n".
  if (same > 0 && shown[same - 1] == '\r') --same;  // keep CR and LF together
  return {same, now.substr(same)};
}
