/*
 * Wraps a message in a heap event and queues it for the window; once posted, the event belongs to
 * Qt.
 */
#include "app/qt/qt_window_messages.h"

#include <QCoreApplication>

bool QtWindowMessages::IsPostable(uint32_t message) {
  return message >= static_cast<uint32_t>(QEvent::User) && message <= static_cast<uint32_t>(QEvent::MaxUser);
}

void QtWindowMessages::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The QPointer reads null once the window is destroyed.
  if (!window_ || !IsPostable(message)) return;
  QCoreApplication::postEvent(window_, new WindowMessageEvent(message, wParam, lParam));
}
