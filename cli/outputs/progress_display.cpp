/*
 * Keeps one progress line per running unit at the bottom of the terminal and takes the lines away
 * while other output is written. A thread in Loop() redraws them; Around() erases, lets the caller
 * write, and redraws if that is due. Both work under mutex_, which Draw, DrawIfDue and Erase
 * expect to be held already. lines_ tells how many lines stand on the screen, and so how far Erase
 * must go up.
 */
#include "cli/outputs/progress_display.h"

#include <chrono>
#include <cstdio>

#include "cli/job/unit_end.h"
#include "platform/console.h"

namespace kqcli {
namespace {

constexpr double kRedrawGap = 0.1;  // seconds: ten times a second at most
constexpr int kBarWidth = 24;

// The steady clock keeps elapsed times right when the system time is changed.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Rounds to the nearest second, with negatives as 0: 89.6 gives "1:30". Minutes run on past 59.
std::string ClockText(double seconds) {
  const long whole = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

bool Counted(UpdatePhase phase) { return WritesFlash(phase) || phase == UpdatePhase::Verify; }

// The phase word in a column as wide as the widest ("program").
std::string PhaseName(UpdatePhase phase) {
  std::string name = Counted(phase) ? PhaseWord(phase) : "";
  if (!name.empty()) name.resize(7, ' ');
  return name;
}

bool Shows(const UpdateOutcome& outcome, const UpdateProgress& progress) {
  return outcome.result == UpdateResult::Running && progress.wordsTotal != 0 && Counted(progress.phase);
}

}  // namespace

// The time left assumes the pace so far. 300 of 1200 words after 30 seconds: 25%, 6 of 24 marks,
// and 30 * 900 / 300 = 90 seconds, "1:30". With no word done there is no pace to divide by, hence
// "-:--".
std::string ProgressDisplay::Line(const std::string& mark, const UpdateProgress& progress,
                                  double elapsed) {
  const uint32_t total = progress.wordsTotal == 0 ? 1 : progress.wordsTotal;
  const uint32_t done = progress.wordsDone > total ? total : progress.wordsDone;
  const int percent = static_cast<int>(uint64_t{done} * 100 / total);
  const int filled = static_cast<int>(uint64_t{done} * kBarWidth / total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kBarWidth, '.');
  const std::string left = done == 0 ? "-:--" : ClockText(elapsed * (total - done) / done);
  char text[160];
  std::snprintf(text, sizeof text, "%s [%s] %3d%%  %s elapsed  %s left", PhaseName(progress.phase).c_str(),
                bar.c_str(), percent, ClockText(elapsed).c_str(), left.c_str());
  return mark + text;
}

ProgressDisplay::ProgressDisplay(int fd, bool active, Clock clock)
    : fd_(fd), active_(active), clock_(clock ? std::move(clock) : Clock(&Now)) {}

void ProgressDisplay::Add(Unit unit) {
  std::lock_guard<std::mutex> lock(mutex_);
  units_.push_back(std::move(unit));
  // shown_ runs parallel to units_, index by index; both must grow and shrink together.
  shown_.emplace_back();
}

void ProgressDisplay::Remove(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  // From the back, so that an erase does not shift entries still to be looked at.
  for (size_t i = units_.size(); i-- > 0;) {
    if (units_[i].owner != owner) continue;
    units_.erase(units_.begin() + static_cast<ptrdiff_t>(i));
    shown_.erase(shown_.begin() + static_cast<ptrdiff_t>(i));
  }
}

void ProgressDisplay::Start() {
  if (!active_ || thread_.joinable()) return;
  thread_ = std::thread([this] { Loop(); });
}

void ProgressDisplay::Stop() {
  {
    // The lock ends with this block, before the join: Loop() needs the mutex to see stopping_ and
    // return.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    Erase();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// write runs with the mutex held, so it must not call Add, Remove, Stop or Around, which would
// deadlock. In a burst of output the lines may stay off until the next redraw is due.
void ProgressDisplay::Around(const std::function<void()>& write) {
  std::lock_guard<std::mutex> lock(mutex_);
  Erase();
  write();
  if (!stopping_ && thread_.joinable()) DrawIfDue();
}

void ProgressDisplay::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    DrawIfDue();
    // Until the next redraw is due; output in between does not bring it forward.
    const double wait = lastDraw_ + kRedrawGap - clock_();
    // With the last draw at 5.00 and the clock at 5.04 it waits 0.06 seconds. The lower bound
    // keeps the loop from spinning. The wait gives up the mutex, so others can write meanwhile.
    const double bounded = wait < 0.01 ? 0.01 : wait > kRedrawGap ? kRedrawGap : wait;
    wake_.wait_for(lock, std::chrono::duration<double>(bounded), [this] { return stopping_; });
  }
}

void ProgressDisplay::DrawIfDue() {
  const double now = clock_();
  if (now - lastDraw_ < kRedrawGap) return;
  lastDraw_ = now;
  Draw(now);
}

// Calls the units' functions under the lock, so they must not call back into the display. The text
// is complete before the old lines go, which keeps the gap on the screen short.
void ProgressDisplay::Draw(double now) {
  std::string text;
  size_t lines = 0;
  for (size_t i = 0; i < units_.size(); ++i) {
    const UpdateProgress progress = units_[i].progress();
    // A phase's time starts at the draw that first sees it, even if the unit is not shown then.
    if (progress.phase != shown_[i].phase) shown_[i] = Shown{progress.phase, now};
    if (!Shows(units_[i].outcome(), progress)) continue;
    text += "\r\x1b[K" + Line(units_[i].mark, progress, now - shown_[i].phaseStart) + "\n";
    ++lines;
  }
  Erase();
  if (!text.empty()) platform::WriteAll(fd_, text.data(), text.size());
  lines_ = lines;
}

// Each drawn line ends in a line feed, so the cursor rests just below the display and lines_ rows
// up is its first line. Other output in between must therefore go through Around().
void ProgressDisplay::Erase() {
  if (lines_ == 0) return;
  // Up to the display's first line, then clear from there to the end.
  const std::string up = "\x1b[" + std::to_string(lines_) + "A\r\x1b[J";
  platform::WriteAll(fd_, up.data(), up.size());
  lines_ = 0;
}

}  // namespace kqcli
