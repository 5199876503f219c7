#include "app/qt/pane_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "app/core/log_file.h"

namespace {

QEvent::Type UpdateType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

qsizetype CommonPrefix(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  qsizetype i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

PaneView::PaneView(QPlainTextEdit* edit, const PaneModel& model) : edit_(edit), model_(model) {}

QString PaneView::DocumentText(const std::string& text) {
  const std::string lines = WithLineFeeds(text);
  return QString::fromLatin1(lines.data(), static_cast<qsizetype>(lines.size()));
}

void PaneView::Schedule() {
  if (scheduled_.exchange(true)) return;  // the update already asked for shows this change too
  QCoreApplication::postEvent(this, new QEvent(UpdateType()));
}

bool PaneView::event(QEvent* event) {
  if (event->type() != UpdateType()) return QObject::event(event);
  Update();
  return true;
}

void PaneView::Update() {
  // Cleared before the text is read: a change made after this asks again.
  scheduled_.store(false);
  if (!edit_) return;
  const QString text = DocumentText(model_.Text());
  if (text == shown_) return;
  QScrollBar* bar = edit_->verticalScrollBar();
  const bool atEnd = bar->value() == bar->maximum();
  // Only this view writes the document; should anything else have, it is
  // rewritten whole.
  const int end = edit_->document()->characterCount() - 1;
  const qsizetype same = end == shown_.size() ? CommonPrefix(shown_, text) : 0;
  QTextCursor cursor(edit_->document());
  cursor.setPosition(static_cast<int>(same));
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.insertText(text.mid(same));
  shown_ = text;
  if (atEnd) bar->setValue(bar->maximum());
}
