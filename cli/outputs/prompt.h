#pragma once
// The question asked on a terminal before programming: "Continue? [y/N] " on
// standard error, one answer line from standard input. The answer counts as
// yes when, trimmed of blanks and in any case, it is "y" or "yes". The end of
// input (Ctrl-D) ends the prompt's line and counts as no; an interruption
// while the prompt waits ends its line too (see interrupt.h).
#include <string>

#include "cli/outputs/console_pane.h"

namespace kqcli {

// Asks; log is the pane whose open line is ended first when it shares the
// terminal.
bool AskToProgram(ConsolePane& log);

// True while the prompt waits for its answer. Safe from any thread.
bool PromptOpen();

// Whether an answer line means yes.
bool IsYes(const std::string& answer);

}  // namespace kqcli
