#include "app/qt/qt_idle_loop.h"

#include <QApplication>
#include <QCoreApplication>

namespace {

// Clears the flag again however the handler leaves (it may throw).
class Running {
 public:
  explicit Running(bool& flag) : flag_(flag) { flag_ = true; }
  ~Running() { flag_ = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  bool& flag_;
};

}  // namespace

QEvent::Type QtIdleLoop::TickType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QtIdleLoop::QtIdleLoop(QObject* parent) : QObject(parent) {
  // Sees every event delivered in this thread, to wake up after it.
  QCoreApplication::instance()->installEventFilter(this);
}

QtIdleLoop::~QtIdleLoop() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void QtIdleLoop::SetHandler(Handler handler) {
  handler_ = std::move(handler);
  Arm();
}

void QtIdleLoop::ClearHandler() { handler_ = nullptr; }

void QtIdleLoop::Arm() {
  if (armed_) return;
  armed_ = true;
  QCoreApplication::postEvent(this, new QEvent(TickType()), Qt::LowEventPriority);
}

bool QtIdleLoop::event(QEvent* event) {
  if (event->type() != TickType()) return QObject::event(event);
  armed_ = false;
  Tick();
  return true;
}

void QtIdleLoop::Tick() {
  if (!handler_) return;
  // A modal box (an error report) runs its own loop; the machine waits until
  // it is closed, and the events of closing it wake the loop again.
  if (QApplication::activeModalWidget() != nullptr) return;
  bool done = true;
  {
    Running running(running_);
    const Handler handler = handler_;  // the call may clear or replace handler_
    handler(done);
  }
  if (!done && handler_) Arm();
}

bool QtIdleLoop::eventFilter(QObject* watched, QEvent* event) {
  // Events sent while the handler runs belong to that call; what it posts
  // is delivered later and wakes the loop then.
  if (watched != this && !running_ && handler_ && event->type() != TickType()) Arm();
  return QObject::eventFilter(watched, event);
}
