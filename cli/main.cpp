// kq-flash-cli: the update engine driven from a terminal or a script.
#include <signal.h>

#include <cstdio>
#include <string>

#include "cli/cli_run.h"
#include "cli/options.h"

int main(int argc, char** argv) {
  kqcli::Options options;
  std::string error;
  if (!kqcli::ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "kq-flash-cli: %s (see kq-flash-cli --help)\n", error.c_str());
    return kqcli::kExitUsage;
  }
  if (options.help) {
    std::fputs(kqcli::HelpText(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(kqcli::VersionText().c_str(), stdout);
    return 0;
  }
  // A reader of the log that goes away (say, "| head") must not end the
  // program in the middle of a flash write.
  ::signal(SIGPIPE, SIG_IGN);
  return kqcli::RunUpdate(options);
}
