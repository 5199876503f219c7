#pragma once
// A thread of its own for the engine's work, so that the window's thread goes
// on handling events (input, repaints, the window manager's pings) while a
// step talks to the unit. The window's thread starts one job at a time and
// learns on its own thread when the job has returned; while a job runs, that
// thread leaves alone whatever the job touches.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/core/ui_thread.h"

class EngineWorker {
 public:
  using Job = std::function<void()>;

  // Returns reach the window's thread through ui.
  explicit EngineWorker(UiThread& ui);
  ~EngineWorker();
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;

  // Runs job on the worker thread. Once it has returned, Busy() turns false
  // and then() runs on the window's thread, after every message that the job
  // posted there. An exception that leaves the job is thrown there instead
  // of running then(), for the toolkit's error box. Returns false, starting
  // nothing, while a job runs or after Stop().
  bool Start(Job job, std::function<void()> then);
  // True from Start until the job's return has reached the window's thread.
  bool Busy() const { return busy_; }
  // Waits for a running job to return and ends the thread; that job's then()
  // is not run. The only call here that waits for the engine.
  void Stop();

 private:
  void Serve();
  void Finished(const std::exception_ptr& failure);

  UiThread& ui_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Job job_;                // handed over under mutex_
  bool stopping_ = false;  // under mutex_
  // The window's thread only. A return posted before Stop finds the token gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::weak_ptr<char> token_ = alive_;
  bool busy_ = false;
  bool stopped_ = false;
  std::function<void()> then_;
  std::thread thread_;  // last: started once the rest exists
};
