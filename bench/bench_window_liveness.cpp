// How long the window's thread goes without handling events while the window
// carries out a whole update (check, erase and program, verify) against a
// simulated unit paced at the line's real rate, 230400 bit/s. A repeating
// timer on that thread notes the time between its ticks; the longest of these
// gaps is how long a repaint, a click or the window manager's ping could have
// waited. The real window (TForm1), the real engine on its worker thread, the
// simulated unit on a pseudo-terminal; no test seam.
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/UsbFlash.h"
#include "app/kq_application.h"
#include "platform/device_registry.h"
#include "sim/attached_unit.h"
#include "sim/demo_units.h"

namespace {

constexpr qint64 kTargetGapMs = 50;
constexpr int kProbeIntervalMs = 5;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Ticks on the window's thread; keeps every gap between two ticks.
class GapProbe {
 public:
  GapProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (running_) gapsUs_.push_back(clock_.nsecsElapsed() / 1000);
      clock_.restart();
    });
  }
  void Start() {
    clock_.start();
    running_ = true;
    timer_.start(kProbeIntervalMs);
  }
  void Stop() {
    running_ = false;
    timer_.stop();
  }
  std::vector<qint64> SortedGapsUs() const {
    std::vector<qint64> sorted = gapsUs_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  bool running_ = false;
  std::vector<qint64> gapsUs_;
};

struct Settings {
  bool pace = true;
};

bool ReadArguments(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-pace") == 0) {
      settings.pace = false;
    } else {
      std::fprintf(stderr, "usage: bench_window_liveness [--no-pace] [Qt options such as -platform xcb]\n");
      return false;
    }
  }
  return true;
}

// Presses "Continue" when the engine waits, and ends the loop when it is done.
class Operator : public QObject {
 public:
  explicit Operator(TForm1* form) : form_(form) { form->installEventFilter(this); }
  bool Verified() const { return form_->MemoPane().Text().find(kFlashEndLine) != std::string::npos; }
  qint64 checkMs = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const auto type = static_cast<uint32_t>(event->type());
    if (type == WM_FLASH_BUSY && !clock_.isValid()) clock_.start();
    if (type == WM_FLASH_WAIT) {
      checkMs = clock_.elapsed();
      QTimer::singleShot(0, form_, [this] { form_->Btn_Cont->click(); });
    }
    if (type == WM_FLASH_DONE) QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    return false;
  }

 private:
  TForm1* form_;
  QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
  // Without a display the offscreen platform serves; -platform or
  // QT_QPA_PLATFORM choose another.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  KqApplication application(argc, argv);
  Settings settings;
  if (!ReadArguments(argc, argv, settings)) return 64;

  // Only the simulated unit is visible: a real unit here is never touched.
  platform::AddedPortsOnly addedPortsOnly;
  kqsim::Options options = kqsim::DemoUnits::FerroOptions();  // build 12, blank flash: it wants programming
  options.pace = settings.pace;
  kqsim::AttachedUnit unit(options);
  std::string error;
  if (!unit.Start(&error)) {
    std::fprintf(stderr, "bench_window_liveness: cannot start the simulated unit: %s\n", error.c_str());
    return 1;
  }

  TForm1* form = CreateForm1();
  form->show();
  while (!form->isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

  Operator user(form);
  GapProbe probe;
  QElapsedTimer wall;
  const double cpuBefore = CpuSeconds();
  std::printf("whole update of a simulated unit (variant A, build 12, blank flash), %s\n",
              settings.pace ? "paced at 230400 bit/s, 10 bits a byte" : "unpaced");
  std::fflush(stdout);
  QTimer::singleShot(0, form, [&] {
    wall.start();
    probe.Start();
    form->Btn_Start->click();
  });
  QApplication::exec();
  probe.Stop();
  const double elapsed = wall.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpuBefore;

  const bool verified = user.Verified();
  const std::vector<qint64> gaps = probe.SortedGapsUs();
  const double worstMs = gaps.empty() ? 0 : gaps.back() / 1000.0;
  const double medianMs = gaps.empty() ? 0 : gaps[gaps.size() / 2] / 1000.0;
  const double p99Ms = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] / 1000.0;
  std::printf("  update: %.1f s (check %.1f s), %s\n", elapsed, user.checkMs / 1000.0,
              verified ? "verified" : "NOT verified");
  std::printf("  event loop of the window's thread, probe every %d ms, %zu gaps:\n", kProbeIntervalMs, gaps.size());
  std::printf("    median %.1f ms, 99th percentile %.1f ms, worst %.1f ms  (target: worst <= %lld ms) %s\n", medianMs,
              p99Ms, worstMs, static_cast<long long>(kTargetGapMs), worstMs <= kTargetGapMs ? "met" : "MISSED");
  std::printf("  CPU of this process (window, engine and simulated unit): %.1f s, %.0f %% of one core\n", cpu,
              elapsed > 0 ? 100.0 * cpu / elapsed : 0.0);
  if (!verified) std::fputs(form->MemoPane().Text().c_str(), stderr);
  delete Form1;
  return verified ? 0 : 1;
}
