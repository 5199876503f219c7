#pragma once
// The window's thread on Qt: a task is a queued call on an object of that
// thread, delivered in order with the events posted there before it. Tasks
// still queued when this object goes are dropped.
#include <QObject>

#include "app/core/ui_thread.h"

class QtUiThread : public UiThread {
 public:
  void Post(std::function<void()> task) override;

 private:
  QObject context_;  // lives on the thread that made this object
};
