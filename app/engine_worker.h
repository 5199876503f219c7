#pragma once
// A thread of its own for the engine's work, so that the window's thread goes
// on handling events (input, repaints, the window manager's pings) while a
// step talks to the unit. The window's thread starts one job at a time and
// learns on its own thread when the job has returned; while a job runs, that
// thread leaves alone whatever the job touches.
#include <QObject>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class EngineWorker : public QObject {
  Q_OBJECT

 public:
  using Job = std::function<void()>;

  EngineWorker();
  ~EngineWorker() override;
  EngineWorker(const EngineWorker&) = delete;
  EngineWorker& operator=(const EngineWorker&) = delete;

  // Runs job on the worker thread. Once it has returned, Busy() turns false
  // and then() runs on this object's thread, after every event that the job
  // posted to that thread. An exception that leaves the job is thrown there
  // instead of running then(). Returns false, starting nothing, while a job
  // runs or after Stop().
  bool Start(Job job, std::function<void()> then);
  // True from Start until the job's return has reached this object's thread.
  bool Busy() const { return busy_; }
  // Waits for a running job to return and ends the thread; that job's then()
  // is not run. The only call here that waits for the engine.
  void Stop();

 private:
  void Serve();
  void Finished(const std::exception_ptr& failure);

  std::mutex mutex_;
  std::condition_variable wake_;
  Job job_;                // handed over under mutex_
  bool stopping_ = false;  // under mutex_
  std::thread thread_;
  // This object's thread only.
  bool busy_ = false;
  bool stopped_ = false;
  std::function<void()> then_;
};
