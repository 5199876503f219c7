// The unit axis of the fault matrix: the real kq-flash-cli against the
// real kq-unit-sim on a pseudo-terminal, with the unit's faults injected at
// frames in every phase of a full update of a blank unit. Per case:
//   - the run ends within the time-outs (never hangs);
//   - it exits 0 only when the unit's flash holds the carried image, with the
//     End line last; otherwise it exits 1 with an error line last;
//   - the port can be opened again at once (no lock, no exclusive mode left);
//   - a second run on the flash left behind programs and verifies the unit.
// A fault that leaves the unit broken (hung, gone, slow for good) gets a new
// unit on the same state file for the second run, as after a power cycle;
// otherwise the same unit serves it, with whatever the fault left in it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "axes.h"
#include "logged_unit.h"
#include "testkit/cli_process.h"
#include "testkit/temp_dir.h"
#include "testkit/update_checks.h"
#include "update_phases.h"

namespace {

using e2e::Spot;
using kqtest::ErrorLast;
using kqtest::kEndLine;
using kqtest::LastNonBlank;
using kqtest::Tail;
using kqtest::Where;
using matrix::Attempt;
using matrix::LoggedUnit;
using matrix::Phase;
using matrix::Target;

// The longest the programmer may wait on a unit that does nothing: the ready
// bit's 2500 ms and the read time-out of the longest reply (100 + 65 x 11 ms),
// with room for a busy machine.
constexpr long kLongestWaitMs = 2500 + 815 + 5000;
using Run = kqtest::CliRun;

// The update of the unit on port, traced, ended at limitMs.
Run RunCli(const std::string& port, long limitMs) {
  kqtest::CliOptions options;
  options.limitMs = static_cast<int>(limitMs);
  return kqtest::RunCli({"--variant", "ferro", "--port", port, "--yes", "--trace"}, options);
}

long Ms(const Run& run) { return static_cast<long>(run.seconds * 1000); }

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
    {"--no-ack-after", "last write block"},    {"--corrupt-reply", "tag read"},
    {"--short-reply", "first verify block"},   {"--noise-byte", "middle verify block"},
    {"--repeat-reply", "last verify block"},
};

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

// What a run's end says: empty when it ended as it must, else why not.
std::string CheckEnd(const Run& run, const LoggedUnit& unit, long capMs, const std::string& state) {
  if (!run.ended) return "still running after " + std::to_string(capMs) + " ms";
  const long quiet = unit.SinceLastFrameMs();
  if (quiet > kLongestWaitMs) {
    return "ended " + std::to_string(quiet) + " ms after the unit's last frame";
  }
  return kqtest::CheckUpdateEnd(run, state);
}

Attempt RunCase(const Case& c, long capMs) {
  kqtest::TempDir dir;
  const std::string state = dir.File("unit.state");
  std::vector<std::string> flags = matrix::BlankUnitFlags(state);
  flags.insert(flags.end(), c.flags.begin(), c.flags.end());
  LoggedUnit unit;
  Attempt result;
  if (!unit.Start(flags, dir.File("unit.log"), &result.failure)) return result;

  const Run first = RunCli(unit.Path(), capMs);
  result.summary = "exit " + std::to_string(first.exitCode) + " in " + std::to_string(Ms(first)) + " ms";
  // The unit notes each fault it injects in its log. A first run that ended
  // before its fault (a reply late on a busy machine) tested nothing; its
  // fault would strike the second run instead.
  result.reached = !c.aimed || unit.FaultInjected();
  if (!result.reached) {
    result.failure = "the first run ended before its fault" + Tail(first.out, 2);
    return result;
  }
  std::string failure = CheckEnd(first, unit, capMs, state);
  if (failure.empty() && c.guarded) failure = FramesAfterTheFault(unit.Log());
  if (!failure.empty()) {
    result.failure = failure + Tail(first.err, 3) + unit.LogTail(4);
    return result;
  }
  if (c.flags[0] != "--close-after" && !PortReopens(unit.Path(), &result.failure)) return result;

  // A one-off fault leaves the unit serving; a lasting one gets it replaced.
  LoggedUnit fresh;
  LoggedUnit* second = &unit;
  if (c.lasting) {
    if (!unit.Stop()) {
      result.failure = "the simulated unit did not end well";
      return result;
    }
    if (!fresh.Start(matrix::BlankUnitFlags(state), dir.File("unit2.log"), &result.failure)) return result;
    second = &fresh;
  }
  const Run again = RunCli(second->Path(), capMs);
  result.summary += "; second run exit " + std::to_string(again.exitCode) + " in " + std::to_string(Ms(again)) + " ms";
  failure = CheckEnd(again, *second, capMs, state);
  if (failure.empty() && again.exitCode != 0) failure = "did not verify: " + Where(again.out);
  if (!failure.empty()) {
    result.failure = "second run " + failure + Tail(again.err, 3) + second->LogTail(4);
  } else if (!second->Stop()) {
    result.failure = "the simulated unit did not end well";
  }
  return result;
}

// A clean update of a blank unit, logged: the frames the cases aim at, and
// how long a whole update takes here.
bool Reference(std::vector<Phase>* phases, long* ms, std::string* error) {
  kqtest::TempDir dir;
  LoggedUnit unit;
  if (!unit.Start(matrix::BlankUnitFlags(dir.File("unit.state")), dir.File("unit.log"), error)) return false;
  const Run run = RunCli(unit.Path(), 600000);
  unit.Stop();
  if (run.exitCode != 0 || LastNonBlank(run.out) != kEndLine) {
    *error = "the clean update failed: " + LastNonBlank(run.out) + run.err;
    return false;
  }
  *ms = Ms(run);
  e2e::ExchangeLog log;
  return e2e::ParseExchangeLog(kqtest::ReadFile(dir.File("unit.log")), &log, error) &&
         matrix::FindPhases(log, phases, error);
}

}  // namespace

namespace matrix {

void RunUnitAxis(bool full, MatrixRun& run) {
  std::vector<Phase> phases;
  long referenceMs = 0;
  std::string error;
  if (!Reference(&phases, &referenceMs, &error)) {
    run.Broken("unit faults: " + error);
    return;
  }
  // A run must end within the longest wait after the unit's last frame; this
  // only stops a run that goes on and on (the machine may be busy).
  const long capMs = std::max(5 * referenceMs, 120000L);
  std::printf("unit faults: clean update %ld ms\n", referenceMs);
  for (const Case& c : Cases(phases, full)) {
    run.Case(c.name, [&] { return RunCase(c, capMs); });
  }
}

}  // namespace matrix
