/*
 * Turns each task into a queued call, even one posted from the receiving thread itself.
 */
#include "app/qt/qt_ui_thread.h"

#include <utility>

void QtUiThread::Post(std::function<void()> task) {
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}
