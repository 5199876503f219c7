// The fault matrix: the real kq-flash-cli against the real kq-unit-sim, with
// the unit's faults injected at frames in every phase of a full update of a
// blank unit. Per case:
//   - the run ends within the time-outs (never hangs);
//   - it exits 0 only when the unit's flash holds the carried image, with the
//     End line last; otherwise it exits 1 with an error line last;
//   - the port can be opened again at once (no lock, no exclusive mode left);
//   - a second run on the flash left behind programs and verifies the unit.
// A fault that leaves the unit broken (hung, gone, slow for good) gets a new
// unit on the same state file for the second run, as after a power cycle;
// otherwise the same unit serves it, with whatever the fault left in it.
//
//   fault_matrix            a selection: every fault and every phase at least once
//   fault_matrix --full     every fault at every frame of every phase that takes it
//   fault_matrix --only T   the cases whose name holds T
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exchange_log.h"
#include "images/images.h"
#include "sim/state_file.h"
#include "testkit/cli_process.h"
#include "testkit/sim_process.h"
#include "testkit/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Spot;

// The longest the programmer may wait on a unit that does nothing: the ready
// bit's 2500 ms and the read time-out of the longest reply (100 + 65 x 11 ms),
// with room for a busy machine.
constexpr long kLongestWaitMs = 2500 + 815 + 5000;
const char kEndLine[] = "--------------------------- End ---------------------------------";

long MillisSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool Blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

std::string LastNonBlank(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!Blank(*it)) return *it;
  }
  return "";
}

// Where a log stopped: its last step header and its last lines.
std::string Where(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  std::string step;
  for (const std::string& line : lines) {
    if (line.rfind("--STEP", 0) == 0) step = line;
  }
  std::string tail;
  int shown = 0;
  for (auto it = lines.rbegin(); it != lines.rend() && shown < 2; ++it) {
    if (Blank(*it)) continue;
    tail = "'" + *it + "' " + tail;
    ++shown;
  }
  return "'" + step + "' ... " + tail;
}

// The last lines of a text, indented, for a failure report.
std::string Tail(const std::string& text, size_t count) {
  const std::vector<std::string> lines = Lines(text);
  std::string tail;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    tail += "\n       " + lines[i];
  }
  return tail;
}

std::string FileTail(const std::string& path, size_t count) { return Tail(kqtest::ReadFile(path), count); }

// Whether the unit's log notes an injected fault (or a unit that hung).
bool FaultInjected(const std::string& logPath) {
  const std::string log = kqtest::ReadFile(logPath);
  return log.find("(injected)") != std::string::npos || log.find("(unit hung)") != std::string::npos;
}

// Empty when the unit took no frame after the one its fault hit, else what
// it took: the next frames would belong to a command that changes the unit.
std::string FramesAfterTheFault(const std::string& logPath) {
  const std::string log = kqtest::ReadFile(logPath);
  const size_t fault = log.find("(injected)");
  if (fault == std::string::npos) return "";
  const size_t next = log.find('\n', fault);
  if (next == std::string::npos || next + 1 >= log.size()) return "";
  return "frames went out after the fault:" + Tail(log.substr(next + 1), 3);
}

// An error text last, or the failed step's own lines ("  > ...") under the
// line that says ERROR.
bool ErrorLast(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  auto it = lines.rbegin();
  while (it != lines.rend() && Blank(*it)) ++it;
  if (it == lines.rend()) return false;
  if (it->rfind("*** Error", 0) == 0) return true;
  while (it != lines.rend() && it->rfind("  > ", 0) == 0) ++it;
  return it != lines.rend() && it->find("ERROR") != std::string::npos;
}

// One kq-unit-sim process.
class Sim {
 public:
  // Logs every exchange to logPath, whose time of change tells when the
  // unit last took a frame.
  bool Start(const std::vector<std::string>& flags, const std::string& logPath, std::string* error) {
    log_ = logPath;
    std::vector<std::string> logged = {"--log", logPath};
    logged.insert(logged.end(), flags.begin(), flags.end());
    return process_.Start(logged, *error);
  }
  // Ends it (its state file is whole afterwards); false when it did not end well.
  bool Stop() { return process_.Stop(); }
  const std::string& Path() const { return process_.Path(); }
  const std::string& Log() const { return log_; }
  // Milliseconds from the unit's last frame to now.
  long SinceLastFrameMs() const {
    struct stat st {};
    if (::stat(log_.c_str(), &st) != 0) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (now.tv_sec - st.st_mtim.tv_sec) * 1000 + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
  }

 private:
  kqtest::SimProcess process_;
  std::string log_;
};

using Run = kqtest::CliRun;

// The update of the unit on port, traced, ended at limitMs.
Run RunCli(const std::string& port, long limitMs) {
  kqtest::CliOptions options;
  options.limitMs = static_cast<int>(limitMs);
  return kqtest::RunCli({"--variant", "ferro", "--port", port, "--yes", "--trace"}, options);
}

long Ms(const Run& run) { return static_cast<long>(run.seconds * 1000); }

bool FlashHoldsTheImage(const std::string& statePath, std::string* why) {
  kqsim::UnitStore store;
  bool missing = false;
  std::string error;
  if (!kqsim::LoadStateFile(statePath, &store, &missing, &error) || missing) {
    *why = "state file: " + (missing ? std::string("missing") : error);
    return false;
  }
  for (uint32_t i = 0; i < kImageWords; ++i) {
    if (store.flash[i] != ImageA[i]) {
      *why = "flash word " + std::to_string(i) + " differs from the image";
      return false;
    }
  }
  return true;
}

// What the next program to open the port meets: no lock and no exclusive
// mode left behind (root would pass the exclusive mode, so it is asked).
bool PortReopens(const std::string& path, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = "port does not open again: " + std::string(std::strerror(errno));
    return false;
  }
  int exclusive = 0;
  bool ok = true;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    *why = "port left in exclusive mode";
    ok = false;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *why = "port still locked";
    ok = false;
  }
  ::close(fd);
  return ok;
}

// --- the cases ---------------------------------------------------------------

enum class Counts { Frames, ReadFrames, Commands, Cycles, Nothing };

struct Fault {
  const char* flag;
  Counts counts;
  bool lasting;  // the unit stays broken: a new one serves the second run
  // A flag that shapes the fault, with its value. Such a fault runs only
  // where the selection puts it, also with --full.
  const char* shape = nullptr;
};

// The surplus of a reply that comes only after the programmer had its count
// puts the link out of step unseen; the next command that changes the unit
// must not go out.
constexpr char kLate[] = "--surplus-late=3";

const Fault kFaults[] = {
    {"--repeat-reply", Counts::Frames, false},  {"--noise-byte", Counts::Frames, false},
    {"--corrupt-reply", Counts::Frames, false}, {"--short-reply", Counts::ReadFrames, false},
    {"--no-ack-after", Counts::Frames, true},   {"--close-after", Counts::Frames, true},
    {"--nack", Counts::Commands, false},        {"--wrong-echo", Counts::Cycles, false},
    {"--repeat-reply", Counts::Frames, false, kLate}, {"--noise-byte", Counts::Frames, false, kLate},
};

std::string Label(const Fault& fault) {
  return fault.shape == nullptr ? fault.flag : std::string(fault.flag) + " " + fault.shape;
}

struct Target {
  const char* what;  // which frame of the phase
  Spot spot;
};

struct Phase {
  std::string name;
  std::vector<Target> targets;  // the first is the one a selection uses
  uint32_t command = 0;         // its mailbox command (number), 0 for the link test
  uint32_t cycle = 0;           // its link-test cycle, 0 for the others
};

struct Case {
  std::string name;
  std::vector<std::string> flags;
  bool lasting = false;
  bool aimed = true;  // aimed at a frame, a command or a cycle (not at every command)
  bool guarded = false;  // no frame may go out after the one the fault hit
};

// Every fault at least once and every phase at least once; a pick without a
// target takes the phase's first target that the fault can hit.
struct Pick {
  const char* fault;  // its label
  const char* phase;
  const char* target = nullptr;
};
const Pick kSelection[] = {
    {"--repeat-reply --surplus-late=3", "register 35", "release"},
    {"--noise-byte --surplus-late=3", "erase", "release"},
    {"--noise-byte", "link test"},             {"--wrong-echo", "link test"},
    {"--noise-byte", "build read"},            {"--nack", "build read"},
    {"--repeat-reply", "register 35"},         {"--short-reply", "erase"},
    {"--close-after", "first write block"},    {"--repeat-reply", "middle write block"},
    {"--no-ack-after", "last write block"},    {"--corrupt-reply", "first verify block"},
    {"--noise-byte", "middle verify block"},   {"--repeat-reply", "last verify block"},
};

bool Phases(const e2e::ExchangeLog& log, std::vector<Phase>* phases, std::string* error) {
  constexpr uint32_t kCycle = 10;
  if (log.echoReads.size() < kCycle) {
    *error = "the reference run has no link test";
    return false;
  }
  const Spot echo = log.echoReads[kCycle - 1];
  phases->push_back({"link test",
                     {{"read-back", echo},
                      {"loopback word", {echo.frame - 1, 0}},
                      {"test word", {echo.frame - 2, 0}}},
                     0,
                     kCycle});
  struct Pickup {
    const char* name;
    uint16_t code;
    int which;  // index among the commands of the code; -1 the middle, -2 the last
  };
  const Pickup pickups[] = {
      {"build read", 0x4000, 0},           {"register 35", 0x4400, 0},
      {"erase", 0x5102, 2},                {"first write block", 0x3100, 0},
      {"middle write block", 0x3100, -1},  {"last write block", 0x3100, -2},
      {"first verify block", 0x4100, 0},   {"middle verify block", 0x4100, -1},
      {"last verify block", 0x4100, -2},
  };
  for (const Pickup& p : pickups) {
    const std::vector<e2e::MailboxCommand> found = e2e::CommandsWithCode(log, p.code);
    const size_t index = p.which == -1 ? found.size() / 2
                         : p.which == -2 ? found.size() - 1
                                         : static_cast<size_t>(p.which);
    if (found.empty() || index >= found.size()) {
      *error = std::string("the reference run has no ") + p.name;
      return false;
    }
    const e2e::MailboxCommand& c = found[index];
    phases->push_back({p.name,
                       {{"answer", c.answer},
                        {"request", c.request},
                        {"request complete", c.complete},
                        {"poll", c.poll},
                        {"release", c.release}},
                       c.number,
                       0});
  }
  return true;
}

// The value of a fault's flag at a target, 0 when the fault cannot hit it.
uint32_t CountAt(const Fault& fault, const Phase& phase, const Target& target) {
  switch (fault.counts) {
    case Counts::Frames: return target.spot.frame;
    case Counts::ReadFrames: return target.spot.readFrame;
    case Counts::Commands: return &target == &phase.targets[0] ? phase.command : 0;
    case Counts::Cycles: return &target == &phase.targets[0] ? phase.cycle : 0;
    case Counts::Nothing: return 0;
  }
  return 0;
}

Case MakeCase(const Fault& fault, const Phase& phase, const Target& target, uint32_t k) {
  Case c{std::string(fault.flag) + " " + std::to_string(k) + ": " + phase.name + ", " + target.what,
         {fault.flag, std::to_string(k)},
         fault.lasting};
  if (fault.shape != nullptr) {
    c.name += " (" + std::string(fault.shape) + ")";
    c.flags.push_back(fault.shape);
    c.guarded = true;
  }
  return c;
}

const Pick* Picked(const Fault& fault, const Phase& phase) {
  for (const Pick& p : kSelection) {
    if (Label(fault) == p.fault && phase.name == p.phase) return &p;
  }
  return nullptr;
}

std::vector<Case> Cases(const std::vector<Phase>& phases, bool full) {
  std::vector<Case> cases;
  for (const Fault& fault : kFaults) {
    for (const Phase& phase : phases) {
      const Pick* pick = Picked(fault, phase);
      const bool every = full && fault.shape == nullptr;
      if (pick == nullptr && !every) continue;
      for (const Target& target : phase.targets) {
        if (!every && pick->target != nullptr && pick->target != std::string(target.what)) continue;
        const uint32_t k = CountAt(fault, phase, target);
        if (k != 0) cases.push_back(MakeCase(fault, phase, target, k));
        if (!every && k != 0) break;
      }
    }
  }
  cases.push_back({"--ready-never: build read", {"--ready-never"}, true, false});
  if (full) {
    cases.push_back({"--ready-delay 2600: build read", {"--ready-delay", "2600"}, true, false});
    cases.push_back({"--erase-ms 2600: erase", {"--erase-ms", "2600"}, true, false});
    cases.push_back({"--erase-ms 2000: erase, late but in time", {"--erase-ms", "2000"}, true, false});
  }
  return cases;
}

// --- running a case ----------------------------------------------------------

std::vector<std::string> UnitFlags(const std::string& state) {
  return {"--variant", "ferro", "--flash", "blank", "--build", "12", "--state", state};
}

// What a run's end says: empty when it ended as it must, else why not.
std::string CheckEnd(const Run& run, const Sim& unit, long capMs, const std::string& state) {
  if (!run.ended) return "still running after " + std::to_string(capMs) + " ms";
  const long quiet = unit.SinceLastFrameMs();
  if (quiet > kLongestWaitMs) {
    return "ended " + std::to_string(quiet) + " ms after the unit's last frame";
  }
  std::string why;
  if (run.exitCode == 0) {
    if (LastNonBlank(run.out) != kEndLine) return "exit 0 without the End line last: " + Where(run.out);
    if (!FlashHoldsTheImage(state, &why)) return "exit 0 but " + why;
    return "";
  }
  if (run.exitCode != 1) return "exit " + std::to_string(run.exitCode) + ", not 0 or 1: " + run.err;
  if (!ErrorLast(run.out)) return "exit 1 without an error line last: " + Where(run.out);
  return "";
}

// Empty when every check held, else what failed.
std::string RunCase(const Case& c, long capMs, std::string* summary, bool* reached) {
  kqtest::TempDir dir;
  const std::string state = dir.File("unit.state");
  std::vector<std::string> flags = UnitFlags(state);
  flags.insert(flags.end(), c.flags.begin(), c.flags.end());
  Sim unit;
  std::string error;
  if (!unit.Start(flags, dir.File("unit.log"), &error)) return error;

  const Run first = RunCli(unit.Path(), capMs);
  *summary = "exit " + std::to_string(first.exitCode) + " in " + std::to_string(Ms(first)) + " ms";
  // The unit notes each fault it injects in its log. A first run that ended
  // before its fault (a reply late on a busy machine) tested nothing; its
  // fault would strike the second run instead.
  *reached = !c.aimed || FaultInjected(unit.Log());
  if (!*reached) return "the first run ended before its fault" + Tail(first.out, 2);
  std::string failure = CheckEnd(first, unit, capMs, state);
  if (failure.empty() && c.guarded) failure = FramesAfterTheFault(unit.Log());
  if (!failure.empty()) return failure + Tail(first.err, 3) + FileTail(unit.Log(), 4);
  if (c.flags[0] != "--close-after" && !PortReopens(unit.Path(), &failure)) return failure;

  // A one-off fault leaves the unit serving; a lasting one gets it replaced.
  Sim fresh;
  Sim* second = &unit;
  if (c.lasting) {
    if (!unit.Stop()) return "the simulated unit did not end well";
    if (!fresh.Start(UnitFlags(state), dir.File("unit2.log"), &error)) return error;
    second = &fresh;
  }
  const Run again = RunCli(second->Path(), capMs);
  *summary += "; second run exit " + std::to_string(again.exitCode) + " in " +
              std::to_string(Ms(again)) + " ms";
  failure = CheckEnd(again, *second, capMs, state);
  if (failure.empty() && again.exitCode != 0) failure = "did not verify: " + Where(again.out);
  if (!failure.empty()) {
    return "second run " + failure + Tail(again.err, 3) + FileTail(second->Log(), 4);
  }
  if (!second->Stop()) return "the simulated unit did not end well";
  return "";
}

// A clean update of a blank unit, logged: the frames the cases aim at, and
// how long a whole update takes here.
bool Reference(std::vector<Phase>* phases, long* ms, std::string* error) {
  kqtest::TempDir dir;
  Sim unit;
  if (!unit.Start(UnitFlags(dir.File("unit.state")), dir.File("unit.log"), error)) return false;
  const Run run = RunCli(unit.Path(), 600000);
  unit.Stop();
  if (run.exitCode != 0 || LastNonBlank(run.out) != kEndLine) {
    *error = "the clean update failed: " + LastNonBlank(run.out) + run.err;
    return false;
  }
  *ms = Ms(run);
  e2e::ExchangeLog log;
  return e2e::ParseExchangeLog(kqtest::ReadFile(dir.File("unit.log")), &log, error) &&
         Phases(log, phases, error);
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  bool full = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--full") == 0) {
      full = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--full] [--only TEXT]\n", argv[0]);
      return 64;
    }
  }
  const Clock::time_point start = Clock::now();
  std::vector<Phase> phases;
  long referenceMs = 0;
  std::string error;
  if (!Reference(&phases, &referenceMs, &error)) {
    std::fprintf(stderr, "fault_matrix: %s\n", error.c_str());
    return 1;
  }
  // A run must end within the longest wait after the unit's last frame; this
  // only stops a run that goes on and on (the machine may be busy).
  const long capMs = std::max(5 * referenceMs, 120000L);
  std::printf("clean update %ld ms\n", referenceMs);
  int failed = 0;
  int run = 0;
  for (const Case& c : Cases(phases, full)) {
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    ++run;
    std::string summary;
    std::string failure;
    // A case whose first run ended before its fault is run again, twice at
    // most: on a busy machine a reply may miss its time-out. One that never
    // gets there fails.
    for (int attempt = 0; attempt < 3; ++attempt) {
      bool reached = true;
      failure = RunCase(c, capMs, &summary, &reached);
      if (reached) break;
      std::printf("     (again: %s)\n", failure.c_str());
    }
    std::printf("%-4s %s  (%s)\n", failure.empty() ? "ok" : "FAIL", c.name.c_str(), summary.c_str());
    if (!failure.empty()) {
      ++failed;
      std::printf("     %s\n", failure.c_str());
    }
  }
  std::printf("%d cases, %d failed, %ld s\n", run, failed, MillisSince(start) / 1000);
  return failed == 0 && run > 0 ? 0 : 1;
}
