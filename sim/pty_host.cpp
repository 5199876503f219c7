#include "sim/pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/c_file.h"
#include "sim/fd_io.h"
#include "sim/line_pacer.h"
#include "sim/state_file.h"
#include "sim/unit_model.h"

namespace kqsim {
namespace {

// While nobody has the terminal open the master reports a hang-up at once
// on every poll; this is how often it looks again for a new opener.
constexpr int kReopenPollMs = 2;
// Idle wake-up, to drop a frame left incomplete.
constexpr int kIdlePollMs = 20;

uint64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Fail(std::string* error, const char* what) {
  if (error) *error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

}  // namespace

struct PtyHost::Impl {
  explicit Impl(const Options& o) : options(o), model(o), pacer(o.pace, o.paceSleeps, std::chrono::microseconds(o.replyLatencyUs)) {
    if (!o.statePath.empty()) state = std::make_unique<StateFile>(o.statePath);
  }

  bool Open(std::string* error);
  void Run();
  void Serve(const uint8_t* bytes, size_t n);
  void Finish(Output* out);
  void SendReply(const Output& result);
  void SaveState();

  const Options options;
  UnitModel model;
  LinePacer pacer;
  std::unique_ptr<StateFile> state;  // with Options::statePath only
  std::string path;
  UniqueFd master;
  UniqueFd stopRead, stopWrite;
  CFile log;
  std::thread thread;
  std::atomic<bool> serving{false};
  std::atomic<bool> peerClosed{false};
  std::atomic<bool> lineClosed{false};
  mutable std::mutex errorMutex;
  std::string lastError;
  bool peerOpen = false;
  Output out;
};

bool PtyHost::Impl::Open(std::string* error) {
  master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (!master.IsOpen()) return Fail(error, "posix_openpt");
  if (grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) return Fail(error, "unlockpt");
  char name[128];
  if (ptsname_r(master.Get(), name, sizeof name) != 0) return Fail(error, "ptsname_r");
  path = name;
  // Raw from the start, so that no echo or line editing touches a frame even
  // before the programmer sets the line up itself.
  termios tio{};
  if (tcgetattr(master.Get(), &tio) != 0) return Fail(error, "tcgetattr");
  cfmakeraw(&tio);
  cfsetispeed(&tio, B230400);
  cfsetospeed(&tio, B230400);
  if (tcsetattr(master.Get(), TCSANOW, &tio) != 0) return Fail(error, "tcsetattr");
  int fds[2];
  if (pipe(fds) != 0) return Fail(error, "pipe");
  stopRead.Reset(fds[0]);
  stopWrite.Reset(fds[1]);
  return true;
}

void PtyHost::Impl::Run() {
  uint8_t buffer[4096];
  while (serving) {
    pollfd fds[2] = {{master.Get(), POLLIN, 0}, {stopRead.Get(), POLLIN, 0}};
    const int ready = poll(fds, 2, peerOpen ? kIdlePollMs : kReopenPollMs);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(master.Get(), buffer, sizeof buffer);
      if (n > 0) {
        peerOpen = true;
        Serve(buffer, static_cast<size_t>(n));
        continue;
      }
    }
    if (fds[0].revents & POLLHUP) {
      // Linux reports a hang-up once the last opener has closed the slave.
      if (peerOpen) {
        peerOpen = false;
        peerClosed = true;
        model.LineReset();
        if (options.once) break;
      }
      poll(&fds[1], 1, kReopenPollMs);  // nobody there: look again shortly
      continue;
    }
    peerOpen = true;
    out.Clear();
    model.Tick(NowMs(), &out);
    Finish(&out);
  }
  serving = false;
}

void PtyHost::Impl::Serve(const uint8_t* bytes, size_t n) {
  pacer.Take(n);
  out.Clear();
  model.Receive(bytes, n, NowMs(), &out);
  Finish(&out);
}

// Everything that follows a change: the state file first, so that a
// programmer who saw the answer knows the change is kept.
void PtyHost::Impl::Finish(Output* result) {
  if (result->stateChanged && !options.statePath.empty()) SaveState();
  if (log) {
    for (const std::string& line : result->log) std::fprintf(log.get(), "%s\n", line.c_str());
    std::fflush(log.get());
  }
  if (!result->reply.empty()) SendReply(*result);
  if (result->closeLine) {
    master.Close();
    lineClosed = true;
    serving = false;
  }
}

void PtyHost::Impl::SendReply(const Output& result) {
  const std::vector<uint8_t>& reply = result.reply;
  const size_t first = std::min(reply.size(), result.lateFrom);
  pacer.Answer(first);
  // When nobody reads, or the programmer has gone, the reply is lost.
  WriteAll(master.Get(), reply.data(), first, -1, kIdlePollMs);
  if (first == reply.size()) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(result.lateMs));
  pacer.Send(reply.size() - first);
  WriteAll(master.Get(), reply.data() + first, reply.size() - first, -1, kIdlePollMs);
}

void PtyHost::Impl::SaveState() {
  std::string error;
  if (state->Save(model.Snapshot(), &error)) return;
  std::lock_guard<std::mutex> lock(errorMutex);
  lastError = error;
}

PtyHost::PtyHost(const Options& options) : impl_(std::make_unique<Impl>(options)) {}

PtyHost::~PtyHost() { Stop(); }

bool PtyHost::Start(std::string* error) {
  if (impl_->thread.joinable() || impl_->master.IsOpen()) {
    if (error) *error = "the simulated unit was started already";
    return false;
  }
  const Options& options = impl_->options;
  if (!options.statePath.empty()) {
    UnitStore store = impl_->model.Snapshot();
    bool missing = false;
    if (!LoadStateFile(options.statePath, &store, &missing, error)) return false;
    if (!missing) {
      store.memory[kBuildAddress] = options.build;  // the firmware it runs now
      impl_->model.Restore(store);
    }
  }
  if (!options.logPath.empty()) {
    impl_->log.reset(std::fopen(options.logPath.c_str(), "w"));
    if (!impl_->log) return Fail(error, ("log file " + options.logPath).c_str());
    impl_->model.SetLogging(true);
  }
  if (!impl_->Open(error)) {
    impl_->master.Close();
    return false;
  }
  impl_->serving = true;
  impl_->thread = std::thread([this] { impl_->Run(); });
  return true;
}

void PtyHost::Stop() {
  if (impl_->thread.joinable()) {
    const char stop = 1;
    if (write(impl_->stopWrite.Get(), &stop, 1) < 0) {
      // the pipe cannot be full: one byte is ever written
    }
    impl_->thread.join();
  }
  impl_->serving = false;
  impl_->master.Close();
  impl_->log.reset();
}

const std::string& PtyHost::Path() const { return impl_->path; }
UnitModel& PtyHost::Model() { return impl_->model; }
bool PtyHost::PeerClosed() const { return impl_->peerClosed; }
uint64_t PtyHost::FramesReceived() const { return impl_->model.GetCounters().frames; }
bool PtyHost::Serving() const { return impl_->serving; }
bool PtyHost::LineClosed() const { return impl_->lineClosed; }

std::string PtyHost::LastError() const {
  std::lock_guard<std::mutex> lock(impl_->errorMutex);
  return impl_->lastError;
}

}  // namespace kqsim
