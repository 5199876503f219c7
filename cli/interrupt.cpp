#include "cli/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kqcli {
namespace {

// Written by the handler, read by the watcher; one guard at a time.
volatile sig_atomic_t wakeFd = -1;
struct sigaction previous;

constexpr char kInterrupted = 'i';
constexpr char kQuit = 'q';

void OnSignal(int) {
  const int saved = errno;
  const char byte = kInterrupted;
  if (wakeFd >= 0) (void)!::write(wakeFd, &byte, 1);
  errno = saved;
}

}  // namespace

InterruptGuard::InterruptGuard(const ConsolePane& output) : output_(output) {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
  wakeFd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // A second Ctrl-C while the watcher is about to leave ends the process the
  // default way.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  if (sigaction(SIGINT, &action, &previous) != 0) return;
  active_ = true;
  watcher_ = std::thread([this] { Watch(); });
}

InterruptGuard::~InterruptGuard() {
  if (active_) {
    sigaction(SIGINT, &previous, nullptr);
    const char byte = kQuit;
    (void)!::write(pipe_[1], &byte, 1);
    watcher_.join();
  }
  wakeFd = -1;
  for (int& fd : pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void InterruptGuard::Watch() {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(pipe_[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kQuit) return;
    if (output_.LineOpen()) (void)!::write(output_.Fd(), "\n", 1);
    ::_exit(kExitInterrupted);
  }
}

}  // namespace kqcli
