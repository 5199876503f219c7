// How long the Win32 window's thread goes without handling messages while
// the window carries out a whole update (check, erase and program, verify)
// against a simulated unit paced at the line's real rate, under Wine. A
// thread timer on the window's thread notes the time between its ticks; the
// longest of these gaps is how long a repaint, a click or a key could have
// waited. The real window (Win32Form), the real engine on its worker
// thread, the unit on COM5 (bench/bench_win32_window.sh serves it); no test
// seam. The same measure as bench_window_liveness takes of the Qt window.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/win32/win32_form.h"
#include "app/win32/win32_loop.h"

namespace {

constexpr double kTargetGapMs = 50;
constexpr UINT kTickMs = 5;  // Windows makes it 10

LARGE_INTEGER frequency, last;
std::vector<double> gaps;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  gaps.push_back(1000.0 * static_cast<double>(now.QuadPart - last.QuadPart) / static_cast<double>(frequency.QuadPart));
  last = now;
}

bool PumpUntil(const std::function<bool()>& done, DWORD limitMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > limitMs) return false;
    PumpMessage(50);
  }
  return true;
}

}  // namespace

int main() {
  QueryPerformanceFrequency(&frequency);
  Win32Form form;
  form.Show();
  if (!PumpUntil([&form] { return IsWindowVisible(form.Handle()) != FALSE; }, 60000)) return 1;
  const auto button = [&form](layout::Control id) { return form.ControlWindow(id); };
  const auto enabled = [&](layout::Control id) { return IsWindowEnabled(button(id)) != FALSE; };
  if (!enabled(layout::Control::RadioButton1)) {
    std::fputs("bench_win32_window_liveness: no unit of variant A on COM5\n", stderr);
    return 1;
  }
  const DWORD startMs = GetTickCount();
  QueryPerformanceCounter(&last);
  const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, &Tick);
  SendMessageA(button(layout::Control::Btn_Start), BM_CLICK, 0, 0);
  const auto running = [&form] { return form.Core().UpdateRunning() || form.Core().Engine()->Command() != Idle; };
  bool ok = PumpUntil([&] { return !running() && enabled(layout::Control::Btn_Cont); }, 120000);
  if (ok) {
    SendMessageA(button(layout::Control::Btn_Cont), BM_CLICK, 0, 0);
    ok = PumpUntil([&] { return !running() && enabled(layout::Control::Btn_Start); }, 600000);
  }
  KillTimer(nullptr, timer);
  const double seconds = (GetTickCount() - startMs) / 1000.0;
  const std::string log = form.Core().Pane().Text();
  const bool verified = ok && form.Core().Engine()->Outcome().result == UpdateResult::Verified;

  std::sort(gaps.begin(), gaps.end());
  const double worst = gaps.empty() ? 0 : gaps.back();
  const double median = gaps.empty() ? 0 : gaps[gaps.size() / 2];
  const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100];
  std::printf("whole update through the Win32 window under Wine, paced, the unit sleeping through the line time\n");
  std::printf("  update %.1f s, %s; the log pane took %d updates\n", seconds, verified ? "verified" : "NOT verified",
              form.MemoView().Updates());
  std::printf("  window's thread, a timer every %u ms (Windows: at least 10), %zu gaps: median %.1f ms, "
              "99th percentile %.1f ms,\n",
              kTickMs, gaps.size(), median, p99);
  std::printf("    worst %.1f ms  target worst <= %.0f ms: %s\n", worst, kTargetGapMs,
              worst <= kTargetGapMs ? "met" : "MISSED");
  if (!verified) std::fputs(log.c_str(), stderr);
  return verified ? 0 : 1;
}
