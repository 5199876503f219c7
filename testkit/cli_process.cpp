/*
 * Builds the command line of kq-flash-cli, hands it to ChildProcess and copies the outcome into a
 * CliRun that outlives the process object.
 */
#include "testkit/cli_process.h"

namespace kqtest {

std::vector<std::string> CliArgv(const std::vector<std::string>& args, const std::string& program) {
  std::vector<std::string> argv = {program.empty() ? ProgramPath("kq-flash-cli") : program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool StartCli(ChildProcess& cli, const std::vector<std::string>& args, const SpawnOptions& spawn,
              std::string& error) {
  return cli.Start(CliArgv(args), spawn, error);
}

CliRun RunCli(const std::vector<std::string>& args, const CliOptions& options) {
  CliRun run;
  ChildProcess cli;
  // A failed start leaves ended false and exitCode -1.
  if (!cli.Start(CliArgv(args, options.program), options.spawn, run.error)) return run;
  // Wait kills and reaps a child past its limit, so the values copied below are final either way.
  run.ended = cli.Wait(options.limitMs);
  if (!run.ended) run.error = "kq-flash-cli did not end in time";
  run.exitCode = cli.ExitCode();
  run.out = cli.Out();
  run.err = cli.Err();
  run.seconds = cli.Seconds();
  run.cpuSeconds = cli.CpuSeconds();
  return run;
}

}  // namespace kqtest
