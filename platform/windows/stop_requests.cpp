// The system calls a console control handler on a thread of its own, so the
// program's handler is called from it directly.
#include <windows.h>

#include <mutex>
#include <vector>

#include "platform/stop_requests.h"

namespace platform {
namespace {

// Guards the two pointers below, which the watcher's constructor and destructor write while the
// control thread may be reading them.
std::mutex watchMutex;
std::vector<StopRequest>* watchedRequests = nullptr;
StopRequestWatcher::Handler* watchHandler = nullptr;

bool RequestOf(DWORD event, StopRequest& request) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: request = StopRequest::Interrupt; return true;
    case CTRL_CLOSE_EVENT: request = StopRequest::HangUp; return true;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: request = StopRequest::Terminate; return true;
    default: return false;
  }
}

BOOL WINAPI OnControl(DWORD event) {
  StopRequest request{};
  if (!RequestOf(event, request)) return FALSE;
  StopRequestWatcher::Handler handler;
  {
    std::lock_guard<std::mutex> lock(watchMutex);
    if (watchedRequests == nullptr) return FALSE;
    bool watched = false;
    for (StopRequest r : *watchedRequests) watched = watched || r == request;
    if (!watched) return FALSE;  // the next handler, in the end the default one
    // Copied under the lock but called without it: the copy outlasts a watcher destroyed
    // meanwhile, and a slow handler does not hold up the destructor on the mutex.
    handler = *watchHandler;
  }
  handler(request);
  // TRUE ends the chain of handlers, so on Ctrl+C the default one does not end the process.
  return TRUE;
}

}  // namespace

struct StopRequestWatcher::State {
  std::vector<StopRequest> requests;
  Handler onRequest;
  bool active = false;
};

StopRequestWatcher::StopRequestWatcher(std::initializer_list<StopRequest> requests,
                                       Handler onRequest)
    : state_(std::make_unique<State>()) {
  state_->requests.assign(requests.begin(), requests.end());
  state_->onRequest = std::move(onRequest);
  {
    // Both pointers are set before the control handler is registered, so the first event already
    // finds them. They hold one watcher at a time, the one built last.
    std::lock_guard<std::mutex> lock(watchMutex);
    watchedRequests = &state_->requests;
    watchHandler = &state_->onRequest;
  }
  state_->active = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
}

StopRequestWatcher::~StopRequestWatcher() {
  // The handler is taken out first; a call already under way then finds either the pointers intact
  // or null, and on null passes the event on.
  if (state_->active) SetConsoleCtrlHandler(OnControl, FALSE);
  std::lock_guard<std::mutex> lock(watchMutex);
  watchedRequests = nullptr;
  watchHandler = nullptr;
}

bool StopRequestWatcher::Active() const { return state_->active; }

}  // namespace platform
