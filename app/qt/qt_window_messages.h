#pragma once
// Window messages on Qt: a post queues an event whose type is the message
// number, so the window handles it only after the poster has returned to the
// event loop.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>

#include "platform/window_messages.h"

class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
      : QEvent(static_cast<QEvent::Type>(message)), wParam_(wParam), lParam_(lParam) {}
  uint32_t Message() const { return static_cast<uint32_t>(type()); }
  uintptr_t WParam() const { return wParam_; }
  intptr_t LParam() const { return lParam_; }

 private:
  uintptr_t wParam_;
  intptr_t lParam_;
};

class QtWindowMessages : public platform::MessageTarget {
 public:
  explicit QtWindowMessages(QObject* window) : window_(window) {}

  // Queues the message for the window. Numbers outside the range of
  // application event types are dropped: they would read as Qt's own events.
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

  static bool IsPostable(uint32_t message);

 private:
  QPointer<QObject> window_;
};
