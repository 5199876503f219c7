// kq-unit-sim: one simulated unit on a pseudo-terminal, for trials without
// hardware. Exit codes: 0 when ended by SIGINT/SIGTERM, by --once or by an
// injected line close; 1 when it cannot start; 64 for a bad command line.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "sim/sim_flags.h"
#include "sim/sim_unit.h"

namespace {

constexpr int kExitUsage = 64;

// Waits for SIGINT or SIGTERM, looking now and then whether the host ended
// by itself.
void ServeUntilEnded(const kqsim::PtyHost& host, const sigset_t& stopSignals) {
  const timespec slice = {0, 50 * 1000 * 1000};
  while (host.Serving()) {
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

  kqsim::PtyHost host(line.options);
  if (!host.Start(&error)) {
    std::fprintf(stderr, "kq-unit-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", host.Path().c_str());
  std::fflush(stdout);
  ServeUntilEnded(host, stopSignals);
  host.Stop();
  const std::string stateError = host.LastError();
  if (!stateError.empty()) std::fprintf(stderr, "kq-unit-sim: %s\n", stateError.c_str());
  return 0;
}
