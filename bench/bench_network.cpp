// Units on another machine, measured in one run:
//  1. a paced whole update (check, erase, program, verify of a blank unit)
//     through ser2net on the loopback address against the same paced unit
//     on a local pseudo-terminal (target: at most 1.05 x);
//  2. the same update with the unit answering each frame 1 ms late (a USB
//     bridge's or a network's round trip), against the protocol's own bound
//     for that latency: every exchange's wire time plus the latency (target:
//     the programmer adds at most 2 %).
// The exchanges are taken from the simulated unit's log of an unpaced run
// of the same update. Beside each figure stands the machine's own floor for
// the same exchanges under the same pacing, bare (bare_exchanges.h): on a
// virtual machine every wake-up of a sleeping process costs tens of
// microseconds, which no programmer can avoid. kq-unit-sim and kq-flash-cli
// are those of this program's build; ser2net is started here with a
// configuration of its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bare_exchanges.h"
#include "testkit/cli_process.h"
#include "testkit/ser2net_server.h"
#include "testkit/sim_process.h"
#include "testkit/temp_dir.h"

namespace {

constexpr double kByteSeconds = 10.0 / 230400.0;  // 10 bits a byte at 230400 bit/s
constexpr double kNetworkTarget = 1.05;
constexpr double kLatencyTarget = 1.02;

struct Traffic {
  std::vector<bench::Exchange> exchanges;
  uint64_t bytes = 0;  // both directions
};

// The simulated unit's log: one exchange a line, "D8 01 2B > 06", "--" for
// no answer, a note after " !".
Traffic ReadExchanges(const std::string& log) {
  Traffic traffic;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find(" !")));
    uint16_t counts[2] = {0, 0};
    int side = 0;
    for (std::string word; words >> word;) {
      if (word == ">") side = 1;
      if (word.size() == 2 && word != "--") ++counts[side];
    }
    traffic.exchanges.push_back({counts[0], counts[1]});
    traffic.bytes += counts[0] + counts[1];
  }
  return traffic;
}

using Measured = kqtest::CliRun;

struct Setup {
  uint32_t latencyUs = 1000;
};

// One whole update of a blank unit started with simFlags; over ser2net
// when network is set, else on the unit's terminal.
bool Update(const std::vector<std::string>& simFlags, bool network, Measured& measured) {
  std::vector<std::string> flags = {"--flash", "blank", "--build", "12"};
  flags.insert(flags.end(), simFlags.begin(), simFlags.end());
  kqtest::SimProcess sim;
  std::string error;
  if (!sim.Start(flags, error)) {
    std::fprintf(stderr, "bench_network: %s\n", error.c_str());
    return false;
  }
  std::string port = sim.Path();
  kqtest::Ser2netServer server;
  std::vector<kqtest::SerialBridge> bridges = {{sim.Path()}};
  if (network) {
    if (!server.Start(bridges, error)) {
      std::fprintf(stderr, "bench_network: %s\n", error.c_str());
      return false;
    }
    port = kqtest::LoopbackPortName(bridges[0].tcpPort);
  }
  measured = kqtest::RunCli({"--variant", "ferro", "--port", port, "--yes"}, kqtest::BenchmarkRun());
  if (measured.exitCode != 0) {
    std::fprintf(stderr, "bench_network: the update on %s ended with status %d %s\n", port.c_str(),
                 measured.exitCode, measured.error.c_str());
    return false;
  }
  return true;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// The exchanges of a whole update, from an unpaced run's log.
bool Exchanges(Traffic& traffic) {
  kqtest::TempDir dir;
  const std::string log = dir.File("exchanges.log");
  Measured counted;
  if (!Update({"--log", log}, false, counted)) return false;
  traffic = ReadExchanges(log);
  return !traffic.exchanges.empty();
}

double Bare(const Traffic& traffic, bench::BarePacing pacing, bool throughSer2net) {
  const double seconds = bench::BareExchanges(traffic.exchanges, pacing, throughSer2net).seconds;
  if (seconds <= 0) std::fprintf(stderr, "bench_network: the bare exchanges failed\n");
  return seconds;
}

bool CompareNetwork(const Traffic& traffic) {
  Measured local, remote;
  if (!Update({"--pace"}, false, local) || !Update({"--pace"}, true, remote)) return false;
  const double bareLocal = Bare(traffic, {true, {}}, false);
  const double bareRemote = Bare(traffic, {true, {}}, true);
  if (bareLocal <= 0 || bareRemote <= 0) return false;
  const double ratio = remote.seconds / local.seconds;
  std::printf("paced at 230400 bit/s, a whole update of a blank unit (%zu exchanges):\n",
              traffic.exchanges.size());
  std::printf("  local pseudo-terminal  %7.2f s  programmer CPU %5.2f s  bare %7.2f s  (x %.3f)\n",
              local.seconds, local.cpuSeconds, bareLocal, local.seconds / bareLocal);
  std::printf("  through ser2net        %7.2f s  programmer CPU %5.2f s  bare %7.2f s  (x %.3f)\n",
              remote.seconds, remote.cpuSeconds, bareRemote, remote.seconds / bareRemote);
  std::printf("  ratio %.3f (target <= %.2f: %s); bare through ser2net / bare local %.3f\n", ratio,
              kNetworkTarget, Verdict(ratio <= kNetworkTarget), bareRemote / bareLocal);
  return true;
}

bool CompareLatency(const Setup& setup, const Traffic& traffic) {
  const std::chrono::microseconds latency(setup.latencyUs);
  Measured late;
  if (!Update({"--pace", "--reply-latency-us", std::to_string(setup.latencyUs)}, false, late)) {
    return false;
  }
  const double bare = Bare(traffic, {true, latency}, false);
  if (bare <= 0) return false;
  const double wire = traffic.bytes * kByteSeconds;
  const double bound = wire + traffic.exchanges.size() * setup.latencyUs * 1e-6;
  const double ratio = late.seconds / bound;
  std::printf("paced, each answer %u us after its frame (%llu bytes):\n", setup.latencyUs,
              static_cast<unsigned long long>(traffic.bytes));
  std::printf("  the protocol's bound, exchanges x (wire time + latency)  %7.2f s (wire %.2f s)\n", bound,
              wire);
  std::printf("  the update  %7.2f s  programmer CPU %5.2f s  bare %7.2f s  (x %.3f)\n", late.seconds,
              late.cpuSeconds, bare, late.seconds / bare);
  std::printf("  ratio to the bound %.3f (target <= %.2f: %s); bare / bound %.3f\n", ratio, kLatencyTarget,
              Verdict(ratio <= kLatencyTarget), bare / bound);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  Setup setup;
  bool network = true;
  bool latency = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--latency-us") == 0 && i + 1 < argc) {
      setup.latencyUs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--no-network") == 0) {
      network = false;
    } else if (std::strcmp(argv[i], "--no-latency") == 0) {
      latency = false;
    } else {
      std::fprintf(stderr, "usage: bench_network [--latency-us N] [--no-network] [--no-latency]\n");
      return 64;
    }
  }
  if (network && !kqtest::Ser2netInstalled()) {
    std::fprintf(stderr, "bench_network: ser2net is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  Traffic traffic;
  if (!Exchanges(traffic)) return 1;
  if (network && !CompareNetwork(traffic)) return 1;
  if (latency && !CompareLatency(setup, traffic)) return 1;
  return 0;
}
