// kq-flash-cli: the update engine driven from a terminal or a script.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/modes/dispatch.h"
#include "cli/plan/command_line.h"
#include "cli/plan/plan.h"
#include "platform/console.h"

#ifdef _WIN32
namespace {
// The simulated units serve pseudo-terminals, which Windows does not have.
constexpr kqcli::SimulationStarter kStartSimulation = nullptr;
constexpr bool kHasSimulation = false;
}  // namespace
#else
#include "sim/demo_units.h"

namespace {
struct DemoHolder : kqcli::SimulatedUnits {
  kqsim::DemoUnits units;
};

std::unique_ptr<kqcli::SimulatedUnits> StartDemoUnits(std::string& error) {
  auto demo = std::make_unique<DemoHolder>();
  if (!demo->units.Start(&error)) return nullptr;
  return demo;
}

constexpr kqcli::SimulationStarter kStartSimulation = &StartDemoUnits;
constexpr bool kHasSimulation = true;
}  // namespace
#endif

namespace {

// The records need SQLite and libpq, which the Windows build does not link.
#ifdef _WIN32
constexpr bool kHasRecords = false;
#else
constexpr bool kHasRecords = true;
#endif

bool UsesRecords(const kqcli::Options& options) {
  return !options.recordsPath.empty() || !options.forwardUrl.empty() || !options.fromUrl.empty() ||
         options.report || options.history;
}

int UsageError(const std::string& error) {
  std::fprintf(stderr, "kq-flash-cli: %s (see kq-flash-cli --help)\n", error.c_str());
  return kqcli::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  kqcli::Options options;
  std::string error;
  if (!kqcli::ParseOptions(argc, argv, options, error)) return UsageError(error);
  if (options.help) {
    std::fputs(kqcli::HelpText(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(kqcli::VersionText().c_str(), stdout);
    return 0;
  }
  if (options.simulate && !kHasSimulation) {
    std::fputs("kq-flash-cli: --simulate is not available on Windows: the simulated units "
               "need a Linux pseudo-terminal\n",
               stderr);
    return kqcli::kExitUsage;
  }
  if (UsesRecords(options) && !kHasRecords) {
    std::fputs("kq-flash-cli: records (--records, --forward-records, --report, --history) are not available "
               "on Windows\n",
               stderr);
    return kqcli::kExitUsage;
  }
  kqcli::Plan plan;
  if (!kqcli::MakePlan(options, platform::IsTerminal(platform::kStandardInput), plan, error)) {
    return UsageError(error);
  }
  // A reader of the log that goes away (say, "| head") must not end the
  // program in the middle of a flash write.
  platform::IgnoreBrokenPipe();
  return kqcli::RunPlan(plan, kStartSimulation);
}
