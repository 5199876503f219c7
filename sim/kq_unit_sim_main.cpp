// kq-unit-sim: simulated units on pseudo-terminals (one, or --units N), for
// trials without hardware. Exit codes: 0 when ended by SIGINT/SIGTERM, by --once or by an
// injected line close; 1 when it cannot start; 64 for a bad command line.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "sim/pty_host.h"
#include "sim/sim_flags.h"

namespace {

constexpr int kExitUsage = 64;

using Hosts = std::vector<std::unique_ptr<kqsim::PtyHost>>;

bool AnyServing(const Hosts& hosts) {
  for (const auto& host : hosts) {
    if (host->Serving()) return true;
  }
  return false;
}

// Waits for SIGINT or SIGTERM, looking now and then whether the units ended
// by themselves (all of them).
void ServeUntilEnded(const Hosts& hosts, const sigset_t& stopSignals) {
  const timespec slice = {0, 50 * 1000 * 1000};
  while (AnyServing(hosts)) {
    if (sigtimedwait(&stopSignals, nullptr, &slice) > 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  kqsim::SimCommandLine line;
  std::string error;
  if (!kqsim::ParseSimFlags(std::vector<std::string>(argv + 1, argv + argc), &line, &error)) {
    std::fprintf(stderr, "kq-unit-sim: %s\n", error.c_str());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(kqsim::SimUsage(), stdout);
    return 0;
  }
  // Blocked before the serving thread starts, so that only sigtimedwait takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Hosts hosts;
  for (int n = 1; n <= line.units; ++n) {
    hosts.push_back(std::make_unique<kqsim::PtyHost>(kqsim::UnitOptions(line, n)));
    if (!hosts.back()->Start(&error)) {
      std::fprintf(stderr, "kq-unit-sim: %s\n", error.c_str());
      return 1;
    }
  }
  for (const auto& host : hosts) std::printf("%s\n", host->Path().c_str());
  std::fflush(stdout);
  ServeUntilEnded(hosts, stopSignals);
  for (const auto& host : hosts) {
    host->Stop();
    const std::string stateError = host->LastError();
    if (!stateError.empty()) std::fprintf(stderr, "kq-unit-sim: %s\n", stateError.c_str());
  }
  return 0;
}
