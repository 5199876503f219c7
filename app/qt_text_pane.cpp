#include "app/qt_text_pane.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The pane holds single-byte texts; every character maps to one QChar.
QString FromBytes(const char* text) { return QString::fromLatin1(text ? text : ""); }

}  // namespace

QtTextPane::QtTextPane(QPlainTextEdit* edit) : edit_(edit) {}

int32_t QtTextPane::Length() const {
  if (!edit_) return 0;
  const QTextDocument* doc = edit_->document();
  // characterCount() includes the final block's terminator; each of the
  // other block breaks counts one more.
  return doc->characterCount() - 1 + (doc->blockCount() - 1);
}

// For "ab" and "cd" on two lines, the second block starts at document position 3 but at 4 here.
// Position 4 therefore gives 3, while position 3, between CR and LF, gives 2, the end of "ab". A
// position past the end gives the end of the last block.
int QtTextPane::ToDocument(int32_t position) const {
  if (!edit_ || position <= 0) return 0;
  const QTextDocument* doc = edit_->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const int32_t start = block.position() + block.blockNumber();
    const int32_t length = block.length() - 1;
    // Inside the line, or inside its 2-character break: the latter clamps to the line's end.
    if (position <= start + length + 1 || !block.next().isValid()) {
      const int32_t offset = position - start;
      return block.position() + (offset < length ? offset : length);
    }
  }
  return 0;
}

int32_t QtTextPane::FromDocument(int position) const {
  if (!edit_) return 0;
  return position + edit_->document()->findBlock(position).blockNumber();
}

void QtTextPane::AddLine(const char* text) {
  if (!edit_) return;
  QTextCursor cursor(edit_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(FromBytes(text));
  cursor.insertBlock();
  // A QTextCursor is a copy, so the widget's caret moves only when it is set back.
  edit_->setTextCursor(cursor);
  ShowNow();
}

int32_t QtTextPane::CaretPosition() const {
  if (!edit_) return 0;
  return FromDocument(edit_->textCursor().selectionStart());
}

void QtTextPane::PlaceCaret(int32_t position) {
  if (!edit_) return;
  QTextCursor cursor = edit_->textCursor();
  cursor.setPosition(ToDocument(position));
  edit_->setTextCursor(cursor);
}

void QtTextPane::SetSelectionLength(int32_t length) {
  if (!edit_) return;
  QTextCursor cursor = edit_->textCursor();
  const int start = cursor.selectionStart();
  const int32_t end = FromDocument(start) + (length < 0 ? 0 : length);
  // The start becomes the anchor and the caret goes to the end; CaretPosition still reports the
  // start.
  cursor.setPosition(start);
  cursor.setPosition(ToDocument(end), QTextCursor::KeepAnchor);
  edit_->setTextCursor(cursor);
}

void QtTextPane::ReplaceSelection(const char* text) {
  if (!edit_) return;
  QTextCursor cursor = edit_->textCursor();
  // Inserting replaces what is selected, or just adds at the caret when nothing is.
  cursor.insertText(FromBytes(text));
  edit_->setTextCursor(cursor);
  ShowNow();
}

void QtTextPane::Clear() {
  if (!edit_) return;
  edit_->clear();
  ShowNow();
}

std::string QtTextPane::Text() const {
  std::string out;
  if (!edit_) return out;
  const QTextDocument* doc = edit_->document();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    if (block.blockNumber() > 0) out += "\r\n";
    out += block.text().toLatin1().toStdString();
  }
  return out;
}

void QtTextPane::ShowNow() {
  edit_->ensureCursorVisible();
  // Paints synchronously, without handling any input meanwhile.
  edit_->repaint();
}
