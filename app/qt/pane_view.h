#pragma once
// Shows a PaneModel in a QPlainTextEdit. The model may change on any thread;
// each change asks for one update, posted to the view's thread and merged
// with the changes that follow before it runs. An update rewrites only what
// differs from what the pane already shows, so a selection in the unchanged
// part stays, and a pane scrolled to its end stays there.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>

#include "app/core/pane_model.h"

class QPlainTextEdit;

class PaneView : public QObject {
  Q_OBJECT

 public:
  PaneView(QPlainTextEdit* edit, const PaneModel& model);

  // Asks for an update; any thread.
  void Schedule();
  // Brings the pane up to the model's text now; the view's thread only.
  void Update();

  // The model's text as the pane's document holds it: one '\n' per line
  // break, bytes taken as Latin-1.
  static QString DocumentText(const std::string& text);

 protected:
  bool event(QEvent* event) override;

 private:
  QPointer<QPlainTextEdit> edit_;
  const PaneModel& model_;
  QString shown_;  // the document's text after the last update
  std::atomic<bool> scheduled_{false};
};
