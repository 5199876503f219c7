#pragma once
// The log pane's context menu, so that a service report can carry the log:
// "Copy" puts the selection, or the whole log when nothing is selected, on
// the clipboard; "Save log as…" writes the whole log to a text file with
// line feeds. The file dialog and any error box stay non-modal, so an update
// that runs meanwhile goes on.
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <string>

#include "app/core/pane_model.h"

class QAction;
class QDateTime;
class QMenu;
class QPlainTextEdit;

class LogMenu : public QObject {
  Q_OBJECT

 public:
  LogMenu(QPlainTextEdit* edit, const PaneModel& model);

  QAction* CopyAction() const { return copy_; }
  QAction* SaveAction() const { return save_; }
  // The menu as the pane shows it; the caller owns it.
  QMenu* CreateMenu(QWidget* parent) const;
  // The dialog "Save log as…" opened; null when none is open.
  QFileDialog* SaveDialog() const { return dialog_; }

  // The text "Copy" takes: the selection, or else the whole log; line feeds.
  QString CopyText() const;
  // Writes text with each "\r\n" as a line feed; false with the reason.
  static bool SaveLog(const std::string& text, const QString& path, QString* error);
  // LogFileName of that time, e.g. "kq-flash-log-2024-03-05-142233.txt"
  static QString DefaultFileName(const QDateTime& when);

 private:
  void Copy();
  void OpenSaveDialog();
  void SaveTo(const QString& path);

  QPlainTextEdit* edit_;
  const PaneModel& model_;
  QAction* copy_;
  QAction* save_;
  QPointer<QFileDialog> dialog_;
};
