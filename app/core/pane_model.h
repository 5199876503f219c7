#pragma once
// The log pane's text, kept in memory. The engine writes it from the worker
// thread that runs its steps; the window shows it (each toolkit has a view of it), copies and
// saves it on its own thread. Each operation holds a lock, so a reader always
// sees whole changes.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/text_pane.h"

class PaneModel : public platform::TextPane {
 public:
  // onChange runs after every change, on the thread that made it, outside the
  // lock. Set it before any other thread writes.
  void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

  void AddLine(const char* text) override;
  int32_t CaretPosition() const override;
  void PlaceCaret(int32_t position) override;
  void SetSelectionLength(int32_t length) override;
  void ReplaceSelection(const char* text) override;
  void Clear() override;

  // The whole text, every line break as "\r\n".
  std::string Text() const;

  // What turns the text a view shows into the model's text: everything from
  // `from` on is replaced by `text`. `from` never splits a line break.
  struct TailChange {
    size_t from = 0;
    std::string text;
  };
  static TailChange ChangeFrom(const std::string& shown, const std::string& now);

 private:
  // Runs one operation under the lock and reports the change.
  void Change(const std::function<void(platform::MemoryTextPane&)>& operation);

  mutable std::mutex mutex_;
  platform::MemoryTextPane pane_;
  std::function<void()> onChange_;
};
