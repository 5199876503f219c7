#pragma once
// The log pane as the report writer sees it: a read-only multi-line text
// control. Positions count characters from the start of the text, and every
// line break counts 2 (CR LF), as in a classic edit control.
#include <cstdint>
#include <string>

namespace platform {

class TextPane {
 public:
  virtual ~TextPane() = default;
  // Adds text and a line break at the end; the caret ends at the end of the text.
  virtual void AddLine(const char* text) = 0;
  virtual int32_t CaretPosition() const = 0;
  // Places the caret with an empty selection; positions beyond the text clamp to its end.
  virtual void PlaceCaret(int32_t position) = 0;
  // Selects length characters from the caret on (clamped to the text's end).
  virtual void SetSelectionLength(int32_t length) = 0;
  // Replaces the selection; the caret ends just after the inserted text.
  virtual void ReplaceSelection(const char* text) = 0;
  virtual void Clear() = 0;
};

// In-memory pane with the behaviour of a read-only multi-line edit control.
// Tests read the text back; the console front end mirrors it to a stream.
class MemoryTextPane : public TextPane {
 public:
  void AddLine(const char* text) override;
  int32_t CaretPosition() const override { return caret_; }
  void PlaceCaret(int32_t position) override;
  void SetSelectionLength(int32_t length) override;
  void ReplaceSelection(const char* text) override;
  void Clear() override;

  // The whole text, line breaks as "\r\n".
  const std::string& Text() const { return text_; }
  // The text with each "\r\n" shown as "⏎\n", for readable test failures.
  std::string Visible() const;

 private:
  int32_t Clamp(int32_t position) const;
  std::string text_;
  int32_t caret_ = 0;
  int32_t selection_ = 0;
};

}  // namespace platform
