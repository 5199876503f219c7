// The signal handler only writes the request into a pipe; a watcher thread
// reads it and calls the program's handler, where anything may be done.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/stop_requests.h"

namespace platform {
namespace {

// Written by the signal handler; one watcher at a time.
volatile sig_atomic_t wakeFd = -1;

constexpr char kQuit = 'q';

int SignalOf(StopRequest request) {
  switch (request) {
    case StopRequest::Terminate: return SIGTERM;
    case StopRequest::HangUp: return SIGHUP;
    case StopRequest::Interrupt: break;
  }
  return SIGINT;
}

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  if (wakeFd >= 0) (void)!::write(wakeFd, &byte, 1);
  errno = saved;
}

}  // namespace

struct StopRequestWatcher::State {
  int pipe[2] = {-1, -1};
  struct Watched {
    StopRequest request;
    int signal;
    struct sigaction previous;
  };
  std::vector<Watched> watched;
  Handler onRequest;
  std::thread watcher;
  bool active = false;

  void Watch() {
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kQuit) return;
      for (const Watched& w : watched) {
        if (w.signal == byte) onRequest(w.request);
      }
    }
  }
};

StopRequestWatcher::StopRequestWatcher(std::initializer_list<StopRequest> requests,
                                       Handler onRequest)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.onRequest = std::move(onRequest);
  if (::pipe2(s.pipe, O_CLOEXEC) != 0) return;
  wakeFd = s.pipe[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // A second request while the first is handled gets the default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (StopRequest request : requests) {
    State::Watched w{request, SignalOf(request), {}};
    if (sigaction(w.signal, &action, &w.previous) != 0) break;
    s.watched.push_back(w);
  }
  if (s.watched.size() != requests.size()) return;
  s.active = true;
  s.watcher = std::thread([&s] { s.Watch(); });
}

StopRequestWatcher::~StopRequestWatcher() {
  State& s = *state_;
  for (const State::Watched& w : s.watched) sigaction(w.signal, &w.previous, nullptr);
  if (s.active) {
    const char byte = kQuit;
    (void)!::write(s.pipe[1], &byte, 1);
    s.watcher.join();
  }
  wakeFd = -1;
  for (int& fd : s.pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool StopRequestWatcher::Active() const { return state_->active; }

}  // namespace platform
