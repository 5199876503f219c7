// How long the window's thread goes without handling events while the window
// carries out a whole update (check, erase and program, verify) against a
// simulated unit paced at the line's real rate, 230400 bit/s. A repeating
// timer on that thread notes the time between its ticks; the longest of these
// gaps is how long a repaint, a click or the window manager's ping could have
// waited. The real window (TForm1), the real engine on its worker thread, the
// simulated unit on a pseudo-terminal; no test seam.
//
// The update runs twice: once with a unit that sleeps through the line time,
// once with one that spins through it as the simulated unit normally does
// (it keeps one of the machine's processors busy, which a real unit does not).
#include <time.h>

#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/qt/UsbFlash.h"
#include "app/qt/kq_application.h"
#include "testkit/cpu_time.h"
#include "platform/device_registry.h"
#include "sim/attached_unit.h"
#include "sim/demo_units.h"

namespace {

constexpr double kTargetGapMs = 50;
constexpr int kProbeIntervalMs = 5;

enum class Pacing { None, Sleeping, Spinning };

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

std::string LoadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return "?";
  return file.readLine().split(' ').mid(0, 3).join(' ').toStdString();
}

// Ticks on the window's thread; keeps every gap between two ticks and how
// much of it the thread itself spent running.
class GapProbe {
 public:
  struct Gap {
    double wallMs;
    double cpuMs;
  };

  GapProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double cpu = ThreadCpuMs();
      gaps_.push_back({clock_.nsecsElapsed() / 1e6, cpu - cpu_});
      clock_.restart();
      cpu_ = cpu;
    });
  }
  void Start() {
    clock_.start();
    cpu_ = ThreadCpuMs();
    timer_.start(kProbeIntervalMs);
  }
  void Stop() { timer_.stop(); }
  const std::vector<Gap>& Gaps() const { return gaps_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double cpu_ = 0;
  std::vector<Gap> gaps_;
};

// Presses "Continue" when the engine waits, and ends the loop when it is done.
class Operator : public QObject {
 public:
  explicit Operator(TForm1* form) : form_(form) { form->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const auto type = static_cast<uint32_t>(event->type());
    if (type == WM_FLASH_WAIT) QTimer::singleShot(0, form_, [this] { form_->Btn_Cont->click(); });
    if (type == WM_FLASH_DONE) QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    return false;
  }

 private:
  TForm1* form_;
};

// One whole update through the window; false when it did not end verified.
bool RunUpdate(Pacing pacing) {
  kqsim::Options options = kqsim::DemoUnits::FerroOptions();  // build 12, blank flash: it wants programming
  options.pace = pacing != Pacing::None;
  options.paceSleeps = pacing == Pacing::Sleeping;
  kqsim::AttachedUnit unit(options);
  std::string error;
  if (!unit.Start(&error)) {
    std::fprintf(stderr, "bench_window_liveness: cannot start the simulated unit: %s\n", error.c_str());
    return false;
  }
  TForm1* form = CreateForm1();
  form->show();
  while (!form->isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

  const char* what = pacing == Pacing::None       ? "unpaced"
                     : pacing == Pacing::Sleeping ? "paced, the unit sleeping through the line time"
                                                  : "paced, the unit spinning through the line time";
  std::printf("whole update, %s (load average before: %s)\n", what, LoadAverage().c_str());
  std::fflush(stdout);
  Operator user(form);
  GapProbe probe;
  QElapsedTimer wall;
  const double cpuBefore = kqtest::CpuSeconds();
  QTimer::singleShot(0, form, [&] {
    wall.start();
    probe.Start();
    form->Btn_Start->click();
  });
  QApplication::exec();
  probe.Stop();
  const double elapsed = wall.elapsed() / 1000.0;
  const double cpu = kqtest::CpuSeconds() - cpuBefore;
  const std::string log = form->MemoPane().Text();
  const bool verified = log.find(kFlashEndLine) != std::string::npos;
  delete Form1;

  std::vector<GapProbe::Gap> gaps = probe.Gaps();
  std::sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.wallMs < b.wallMs; });
  double busiest = 0;
  for (const auto& gap : gaps) busiest = std::max(busiest, gap.cpuMs);
  const GapProbe::Gap worst = gaps.empty() ? GapProbe::Gap{0, 0} : gaps.back();
  const double median = gaps.empty() ? 0 : gaps[gaps.size() / 2].wallMs;
  const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100].wallMs;
  std::printf("  update %.1f s, %s; CPU of this process (window, engine, unit) %.1f s = %.0f %% of one core\n",
              elapsed, verified ? "verified" : "NOT verified", cpu, elapsed > 0 ? 100.0 * cpu / elapsed : 0.0);
  std::printf("  window's thread, a tick every %d ms, %zu gaps: median %.1f ms, 99th percentile %.1f ms,\n",
              kProbeIntervalMs, gaps.size(), median, p99);
  std::printf("    worst %.1f ms (the thread ran %.1f ms of it)  target worst <= %.0f ms: %s\n", worst.wallMs,
              worst.cpuMs, kTargetGapMs, worst.wallMs <= kTargetGapMs ? "met" : "MISSED");
  std::printf("    longest the thread itself ran between two ticks: %.1f ms (load average after: %s)\n", busiest,
              LoadAverage().c_str());
  if (!verified) std::fputs(log.c_str(), stderr);
  std::fflush(stdout);
  return verified;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display the offscreen platform serves; -platform or
  // QT_QPA_PLATFORM choose another.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  KqApplication application(argc, argv);
  std::vector<Pacing> runs = {Pacing::Sleeping, Pacing::Spinning};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-pace") == 0) {
      runs = {Pacing::None};
    } else if (std::strcmp(argv[i], "--sleeping") == 0) {
      runs = {Pacing::Sleeping};
    } else {
      std::fprintf(stderr, "usage: bench_window_liveness [--sleeping | --no-pace] [Qt options such as -platform xcb]\n");
      return 64;
    }
  }
  // Only the simulated unit is visible: a real unit here is never touched.
  platform::AddedPortsOnly addedPortsOnly;
  bool verified = true;
  for (Pacing pacing : runs) verified = RunUpdate(pacing) && verified;
  return verified ? 0 : 1;
}
