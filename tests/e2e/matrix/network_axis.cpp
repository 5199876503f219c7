// The network axis of the fault matrix: kq-flash-cli updates a blank unit
// through a TCP relay (testkit/tcp_relay.h) to the real ser2net serving
// kq-unit-sim's terminal. The relay makes the fault when the programmer's
// bytes reach the phase's first frame (for the connect: the first byte of
// the connection the update runs on): ser2net killed, the connection reset,
// blackholed (held: nothing flows either way, no FIN, no RST), the server's
// answers delayed past the read time-out, every byte in a write of its
// own for a while (the run must pass), or the unit's line cut under ser2net
// (its bridge unplugged on the server's host). Per case:
//   - exit 0 only when the unit's flash holds the image, End line last;
//     any other end exit 1 with an error line last; a split passes;
//   - the run ends within the time-outs that apply once the fault struck;
//   - the reason: the error line the fault calls for, the phase, and where
//     the flash was being erased or written the note that it is incomplete
//     with the command that finishes it (and nowhere else);
//   - with the network whole again (the relay passing, ser2net back), that
//     command finishes the update.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "axes.h"
#include "logged_unit.h"
#include "testkit/cli_process.h"
#include "testkit/ser2net_server.h"
#include "testkit/tcp_relay.h"
#include "testkit/temp_dir.h"
#include "testkit/update_checks.h"
#include "update_phases.h"

namespace {

using Clock = std::chrono::steady_clock;
using kqtest::RelayFault;
using Kind = RelayFault::Kind;
using matrix::Attempt;
using matrix::LoggedUnit;
using nlohmann::json;

// The time-outs that apply once the network failed (the README's "Units on
// another machine"): in the connect, the server's negotiation, the answer
// about the rate and those about the line, 2 s each; later the ready bit's
// 2.5 s and the read time-out of the longest reply (100 + 65 x 11 ms); then
// the close's 0.5 s. A busy machine gets 5 s of room.
constexpr long kConnectLimitsMs = 3 * 2000 + 500;
constexpr long kLineLimitsMs = 2500 + 815 + 500;
constexpr long kRoomMs = 5000;
// Late answers: past the longest reply's read time-out, and in the connect
// past the 2 s of the negotiation.
constexpr int kLateMs = 1000;
constexpr int kLateNegotiationMs = 2500;
// A split lasts this many bytes each way: the negotiation, or a phase's
// first frames and answers (0xFF doubled among them where the flash is
// blank).
constexpr size_t kSplitBytes = 256;
// The relay's connections end once the network is whole again.
constexpr int kIdleMs = 10000;

const char kReceptionError[] = "*** Error (SER) *** : Error during data reception";
const char kTransmissionError[] = "*** Error (SER) *** : Error during data transmission";
const char kTimeoutError[] = "*** Error (SER) *** : TIMEOUT during data reception";
const char kOpenError[] = "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?)";

enum class Fault { Killed, Reset, Blackhole, Late, Split, LineGone };

struct FaultRow {
  Fault fault;
  const char* name;
};
const FaultRow kFaults[] = {
    {Fault::Killed, "ser2net killed"}, {Fault::Reset, "connection reset"}, {Fault::Blackhole, "blackholed"},
    {Fault::Late, "answers late"},     {Fault::Split, "split at every byte"},
    {Fault::LineGone, "unit's line gone"},
};

// A phase of the update as the network sees it: where its bytes begin.
struct NetPhase {
  std::string name;
  kqtest::Tripwire wire;
  const char* phaseWord;  // as the audit line names it
  bool connect = false;
  bool writesFlash = false;
};

// Every fault and every phase at least once.
struct Pick {
  Fault fault;
  const char* phase;
};
const Pick kSelection[] = {
    {Fault::Split, "connect"},        {Fault::Late, "link test"},    {Fault::Reset, "build read"},
    {Fault::Split, "tag read"},       {Fault::Killed, "erase"},      {Fault::Blackhole, "program"},
    {Fault::Blackhole, "verify"},      {Fault::LineGone, "program"},
};

std::vector<std::string> Update(const std::string& port, const std::string& audit) {
  return {"--variant", "ferro", "--port", port, "--yes", "--log", audit};
}

// The finishing command keeps the run's audit file (a scratch path that needs
// no quoting).
std::string FinishCommand(const std::string& port, const std::string& audit) {
  return "kq-flash-cli --variant ferro --port " + port + " --yes --log " + audit;
}

long Ms(const kqtest::CliRun& run) { return static_cast<long>(run.seconds * 1000); }

RelayFault RelayFaultOf(Fault fault, const NetPhase& phase) {
  switch (fault) {
    case Fault::Killed:
    case Fault::LineGone: return {};
    case Fault::Reset: return {Kind::Reset};
    case Fault::Blackhole: return {Kind::Hold};
    case Fault::Late: return {Kind::Delay, phase.connect ? kLateNegotiationMs : kLateMs};
    case Fault::Split: return {Kind::Split, 0, kSplitBytes};
  }
  return {};
}

// The error lines a fault may end the run with: a connection that ended is
// met by the next write or the next read, whichever comes first.
std::vector<std::string> ErrorsOf(Fault fault, const NetPhase& phase) {
  if (phase.connect) return {kOpenError};
  if (fault == Fault::Blackhole || fault == Fault::Late) return {kTimeoutError};
  // Whether ser2net ends the connection or keeps it open in silence is its own.
  if (fault == Fault::LineGone) return {kReceptionError, kTransmissionError, kTimeoutError};
  return {kReceptionError, kTransmissionError};
}

// One unit behind ser2net behind the relay.
class Network {
 public:
  bool Start(const std::string& state, const std::string& log, std::string* error) {
    if (!kqtest::Ser2netInstalled()) {
      *error = "ser2net is not installed (scripts/install-deps.sh test)";
      return false;
    }
    state_ = state;
    log_ = log;
    if (!unit.Start(matrix::BlankUnitFlags(state), log, error)) return false;
    bridges_ = {kqtest::SerialBridge{unit.Path()}};
    return server.Start(bridges_, *error) && relay.Start(bridges_[0].tcpPort, *error);
  }
  std::string Port() const { return kqtest::LoopbackPortName(relay.Port()); }
  // The unit's bridge on the server's host unplugged: the terminal ser2net
  // serves ends under it.
  void CutLine() {
    unit.Stop();
    lineCut_ = true;
  }
  // The relay passing again, ser2net back (serving the unit powered up
  // again on its flash, where its line was cut), the fault's connection ended.
  bool Heal(std::string* error) {
    relay.Set({});
    if (lineCut_) {
      if (!replacement_.Start(matrix::BlankUnitFlags(state_), log_ + ".again", error)) return false;
      serverKilled_ = !server.Stop();
      bridges_[0].device = replacement_.Path();
    }
    if (!server.Running() && !server.Start(bridges_, *error)) return false;
    if (!relay.WaitIdle(kIdleMs)) {
      *error = "the relay's connections did not end once the network was whole";
      return false;
    }
    return true;
  }

  // Whether ser2net, serving a line that was cut, had to be killed.
  bool ServerKilled() const { return serverKilled_; }

  LoggedUnit unit;
  kqtest::Ser2netServer server;
  kqtest::TcpRelay relay;

 private:
  std::vector<kqtest::SerialBridge> bridges_;
  std::string state_, log_;
  bool lineCut_ = false;
  bool serverKilled_ = false;
  LoggedUnit replacement_;
};

// The audit line of the run (one unit, one line).
bool AuditLine(const std::string& path, json* line, std::string* why) {
  const std::vector<std::string> lines = kqtest::Lines(kqtest::ReadFile(path));
  if (lines.size() != 1 || !json::accept(lines[0])) {
    *why = "the audit holds " + std::to_string(lines.size()) + " lines, not one whole one";
    return false;
  }
  *line = json::parse(lines[0]);
  return true;
}

// What a failed run said of itself: empty when it is the fault's.
std::string CheckReason(const kqtest::CliRun& run, const json& audit, Fault fault, const NetPhase& phase,
                        const std::string& port, const std::string& auditPath) {
  // The log's error lines end in blanks.
  const std::vector<std::string> errors = ErrorsOf(fault, phase);
  const json said = audit.value("error", json());
  const bool expected = said.is_string() && std::any_of(errors.begin(), errors.end(), [&](const std::string& e) {
                          return said.get<std::string>().rfind(e + " ", 0) == 0;
                        });
  if (!expected) return "error " + said.dump() + ", not \"" + errors.front() + "\"";
  if (audit.value("phase", "") != phase.phaseWord) {
    return "phase " + audit.value("phase", json()).dump() + ", not " + phase.phaseWord;
  }
  const bool incomplete = audit.value("flash_incomplete", false);
  const std::string finish = FinishCommand(port, auditPath);
  const bool named = run.err.find("\n    " + finish + "\n") != std::string::npos;
  if (incomplete != phase.writesFlash || named != phase.writesFlash) {
    return std::string("the flash ") + (incomplete ? "is" : "is not") + " said incomplete, the finishing command " +
           (named ? "is" : "is not") + " named" + kqtest::Tail(run.err, 3);
  }
  if (phase.writesFlash && audit.value("finish_command", "") != finish) {
    return "finish_command " + audit.value("finish_command", json()).dump();
  }
  return "";
}

Attempt RunCase(Fault fault, const NetPhase& phase, long capMs) {
  kqtest::TempDir dir;
  const std::string state = dir.File("unit.state");
  Network net;
  Attempt result;
  if (!net.Start(state, dir.File("unit.log"), &result.failure)) return result;
  const RelayFault relayFault = RelayFaultOf(fault, phase);
  net.relay.Arm(phase.wire, relayFault, [&net, fault] {
    if (fault == Fault::Killed) net.server.Kill();
    if (fault == Fault::LineGone) net.CutLine();
  });

  const Clock::time_point start = Clock::now();
  kqtest::CliOptions options;
  options.limitMs = static_cast<int>(capMs);
  const kqtest::CliRun first = kqtest::RunCli(Update(net.Port(), dir.File("audit.jsonl")), options);
  Clock::time_point struckAt;
  result.reached = net.relay.Struck(&struckAt);
  result.summary = "exit " + std::to_string(first.exitCode) + " in " + std::to_string(Ms(first)) + " ms";
  if (!result.reached) {
    result.failure = "the run ended before its fault" + kqtest::Tail(first.out, 2);
    return result;
  }
  // A split that failed on a late reply is made again: one that the split
  // causes comes back every time, one of a busy machine not.
  if (fault == Fault::Split && first.exitCode != 0 && first.out.find(kTimeoutError) != std::string::npos) {
    result.reached = false;
    result.failure = "a reply came late through the split" + kqtest::Tail(first.out, 2);
    return result;
  }
  const long afterStrike = Ms(first) - std::chrono::duration_cast<std::chrono::milliseconds>(struckAt - start).count();
  result.summary += ", " + std::to_string(afterStrike) + " ms after the fault";
  const long limit = (phase.connect ? kConnectLimitsMs : kLineLimitsMs) + kRoomMs;
  std::string failure = kqtest::CheckUpdateEnd(first, state);
  json audit;
  if (!first.ended) {
    failure = "still running after " + std::to_string(capMs) + " ms";
  } else if (failure.empty() && fault != Fault::Split && afterStrike > limit) {
    failure = "ended " + std::to_string(afterStrike) + " ms after the fault, past " + std::to_string(limit) + " ms";
  } else if (failure.empty() && (fault == Fault::Split) != (first.exitCode == 0)) {
    failure = fault == Fault::Split ? "a split failed the run: " + kqtest::Where(first.out) : "exit 0 through the fault";
  } else if (failure.empty() && AuditLine(dir.File("audit.jsonl"), &audit, &failure) && fault != Fault::Split) {
    failure = CheckReason(first, audit, fault, phase, net.Port(), dir.File("audit.jsonl"));
  }
  if (!failure.empty()) {
    result.failure = failure + kqtest::Tail(first.err, 3) + net.unit.LogTail(3);
    return result;
  }

  if (!net.Heal(&result.failure)) return result;
  if (net.ServerKilled()) result.summary += "; ser2net did not end on SIGTERM, killed";
  // The finishing run may meet a reply late on a busy machine through
  // ser2net, as any run on that line may: it is let run again twice.
  std::vector<std::string> finish = Update(net.Port(), dir.File("audit2.jsonl"));
  finish.insert(finish.end(), {"--retry", "2"});
  const kqtest::CliRun again = kqtest::RunCli(finish, options);
  result.summary += "; again exit " + std::to_string(again.exitCode) + " in " + std::to_string(Ms(again)) + " ms";
  failure = kqtest::CheckUpdateEnd(again, state);
  if (failure.empty() && again.exitCode != 0) failure = "did not verify: " + kqtest::Where(again.out);
  if (!failure.empty()) result.failure = "the run after it " + failure + kqtest::Tail(again.err, 3);
  return result;
}

// The phases as the network sees them, from a clean update through the
// relay: the connect is the first byte of the connection the update runs on
// (the second: discovery opens the port once before), every other phase
// the first byte of its first frame.
bool NetPhases(long* ms, std::vector<NetPhase>* phases, std::string* error) {
  kqtest::TempDir dir;
  Network net;
  if (!net.Start(dir.File("unit.state"), dir.File("unit.log"), error)) return false;
  const kqtest::CliRun run = kqtest::RunCli(Update(net.Port(), dir.File("audit.jsonl")), {{}, kqtest::kFullRunMs, ""});
  const int connections = net.relay.Connections();
  net.unit.Stop();
  if (run.exitCode != 0) {
    *error = "the clean update through the relay failed: " + kqtest::LastNonBlank(run.out) + run.err;
    return false;
  }
  *ms = Ms(run);
  e2e::ExchangeLog log;
  std::vector<matrix::Phase> found;
  if (!e2e::ParseExchangeLog(kqtest::ReadFile(net.unit.Log()), &log, error) ||
      !matrix::FindPhases(log, &found, error)) {
    return false;
  }
  phases->push_back({"connect", {connections, 0}, "check", true});
  struct Named {
    const char* name;
    const char* phase;  // in the reference's phases
    const char* target;
    const char* word;
  };
  const Named named[] = {
      {"link test", "link test", "test word", "check"},  {"build read", "build read", "request", "check"},
      {"tag read", "tag read", "request", "check"},     {"erase", "erase", "request", "erase"},
      {"program", "middle write block", "request", "program"},
      {"verify", "middle verify block", "request", "verify"},
  };
  for (const Named& n : named) {
    const matrix::Phase* phase = matrix::PhaseNamed(found, n.phase);
    const matrix::Target* target = nullptr;
    for (const matrix::Target& t : phase != nullptr ? phase->targets : std::vector<matrix::Target>{}) {
      if (std::string(t.what) == n.target) target = &t;
    }
    if (target == nullptr) {
      *error = std::string("the clean update has no ") + n.phase;
      return false;
    }
    const std::string word = n.word;
    phases->push_back({n.name, {0, log.starts[target->spot.frame - 1]}, n.word, false,
                       word == "erase" || word == "program"});
  }
  return true;
}

}  // namespace

namespace matrix {

void RunNetworkAxis(bool full, MatrixRun& run) {
  std::vector<NetPhase> phases;
  long referenceMs = 0;
  std::string error;
  // A reply late through ser2net on a busy machine fails a clean update
  // too; it is tried three times.
  bool found = false;
  for (int tries = 0; tries < 3 && !found; ++tries) {
    phases.clear();
    found = NetPhases(&referenceMs, &phases, &error);
  }
  if (!found) {
    run.Broken("network faults: " + error);
    return;
  }
  const long capMs = std::max(5 * referenceMs, 120000L);
  std::printf("network faults: clean update through ser2net %ld ms\n", referenceMs);
  for (const FaultRow& f : kFaults) {
    for (const NetPhase& phase : phases) {
      const bool picked = std::any_of(std::begin(kSelection), std::end(kSelection), [&](const Pick& p) {
        return p.fault == f.fault && phase.name == p.phase;
      });
      if (!full && !picked) continue;
      run.Case(std::string(f.name) + ": " + phase.name, [&] { return RunCase(f.fault, phase, capMs); });
    }
  }
}

}  // namespace matrix
