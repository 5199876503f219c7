#pragma once
// The log pane on a QPlainTextEdit. The report writer counts every line break
// as 2 characters (CR LF); the document counts 1 per block break, so every
// position is converted on the way in and out.
#include <QPointer>
#include <string>

#include "platform/text_pane.h"

class QPlainTextEdit;

class QtTextPane : public platform::TextPane {
 public:
  explicit QtTextPane(QPlainTextEdit* edit);

  void AddLine(const char* text) override;
  int32_t CaretPosition() const override;
  void PlaceCaret(int32_t position) override;
  void SetSelectionLength(int32_t length) override;
  void ReplaceSelection(const char* text) override;
  void Clear() override;

  // The whole text with every line break as "\r\n".
  std::string Text() const;
  // Length of Text().
  int32_t Length() const;

 private:
  int ToDocument(int32_t position) const;
  int32_t FromDocument(int position) const;
  // Steps run for a long time without returning to the event loop; the
  // operator must still see every line and dot as it is printed.
  void ShowNow();

  QPointer<QPlainTextEdit> edit_;
};
