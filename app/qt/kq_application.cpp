/*
 * Each event passes through one try block, so a throwing handler costs a message box and not the
 * event loop.
 */
#include "app/qt/kq_application.h"

#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "app/core/build_info.h"

KqApplication::KqApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KqApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error.what());
  } catch (...) {
    ShowException("Unknown exception");
  }
  // After a throw the event is reported to Qt as not handled.
  return false;
}

void KqApplication::ShowException(const char* text) {
  QMessageBox::critical(QApplication::activeWindow(), QString::fromLatin1(kApplicationTitle),
                        QString::fromLocal8Bit(text));
}
