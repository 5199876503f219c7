/*
 * Gives the log pane a context menu whose two actions outlive each menu that shows them. Copying
 * prefers the pane's selection and falls back to the model's text; saving takes the model's text
 * and ignores the selection. Saving runs in two steps: the dialog opens and returns at once, and
 * its signal later starts the write.
 */
#include "app/qt/log_menu.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextCursor>

#include "app/core/build_info.h"
#include "app/core/log_file.h"

LogMenu::LogMenu(QPlainTextEdit* edit, const PaneModel& model)
    : QObject(edit),
      edit_(edit),
      model_(model),
      copy_(new QAction(QStringLiteral("Copy"), this)),
      save_(new QAction(QStringLiteral("Save log as\u2026"), this)) {
  connect(copy_, &QAction::triggered, this, &LogMenu::Copy);
  connect(save_, &QAction::triggered, this, &LogMenu::OpenSaveDialog);
  edit_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(edit_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu* menu = CreateMenu(edit_);
    // Closing deletes the menu only; its actions belong to this object and serve the next one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(edit_->mapToGlobal(at));
  });
}

QMenu* LogMenu::CreateMenu(QWidget* parent) const {
  auto* menu = new QMenu(parent);
  menu->addAction(copy_);
  menu->addAction(save_);
  return menu;
}

QString LogMenu::CopyText() const {
  const QTextCursor selection = edit_->textCursor();
  // Qt separates the paragraphs of a selection with U+2029, which other programs may not show as a
  // line break.
  if (selection.hasSelection()) return selection.selectedText().replace(QChar::ParagraphSeparator, u'\n');
  const std::string text = WithLineFeeds(model_.Text());
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void LogMenu::Copy() { QGuiApplication::clipboard()->setText(CopyText()); }

QString LogMenu::DefaultFileName(const QDateTime& when) {
  std::tm local{};
  const QDate date = when.date();
  const QTime time = when.time();
  // std::tm counts years from 1900 and months from 0, so March 2024 becomes tm_year 124 and tm_mon
  // 2.
  local.tm_year = date.year() - 1900;
  local.tm_mon = date.month() - 1;
  local.tm_mday = date.day();
  local.tm_hour = time.hour();
  local.tm_min = time.minute();
  local.tm_sec = time.second();
  return QString::fromLatin1(LogFileName(local));
}

bool LogMenu::SaveLog(const std::string& text, const QString& path, QString* error) {
  // Written beside the target and renamed over it: a failure keeps an
  // earlier file whole.
  QSaveFile file(path);
  const std::string out = WithLineFeeds(text);
  // The tests stop at the first failure, so commit() runs only after every byte was accepted; a
  // short write leaves the target untouched.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()) ||
      !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

void LogMenu::OpenSaveDialog() {
  // The pointer clears itself when the closed dialog is deleted, so a second request raises an
  // open dialog and a later one builds a new one.
  if (dialog_) {
    dialog_->raise();
    dialog_->activateWindow();
    return;
  }
  const QString start = QDir::home().filePath(DefaultFileName(QDateTime::currentDateTime()));
  auto* dialog = new QFileDialog(edit_->window(), save_->text(), start,
                                 QStringLiteral("Text files (*.txt);;All files (*)"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::NonModal);
  connect(dialog, &QFileDialog::fileSelected, this, &LogMenu::SaveTo);
  dialog_ = dialog;
  dialog->show();
}

void LogMenu::SaveTo(const QString& path) {
  QString error;
  // The text is read now, so lines logged while the dialog was open are saved too.
  if (SaveLog(model_.Text(), path, &error)) return;
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kApplicationTitle),
                              QStringLiteral("The log could not be saved to %1: %2").arg(path, error),
                              QMessageBox::Ok, edit_->window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->show();
}
