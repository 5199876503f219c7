#pragma once
// Requests from outside to stop the program, handed to the program on a
// thread of its own (never inside a signal handler), so that the handler may
// write its last output and exit.
//
//   request    Linux     Windows (console control events)
//   Interrupt  SIGINT    Ctrl-C, Ctrl-Break
//   Terminate  SIGTERM   logoff, shutdown
//   HangUp     SIGHUP    the console window closed
//
// On Windows the system ends the program after a Terminate or HangUp
// handler returns, so such a handler must finish its work before returning.
#include <functional>
#include <initializer_list>
#include <memory>

namespace platform {

enum class StopRequest { Interrupt, Terminate, HangUp };

class StopRequestWatcher {
 public:
  using Handler = std::function<void(StopRequest request)>;

  // Watches for the requests named, until destroyed; the others keep the
  // system's default. At most one watcher lives at a time. A second request
  // of a kind while its handler still runs gets the system's default (Linux:
  // the program ends by the signal).
  StopRequestWatcher(std::initializer_list<StopRequest> requests, Handler onRequest);
  ~StopRequestWatcher();
  StopRequestWatcher(const StopRequestWatcher&) = delete;
  StopRequestWatcher& operator=(const StopRequestWatcher&) = delete;

  // False when the watch could not be set up (the requests then keep the
  // system's default).
  bool Active() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform
