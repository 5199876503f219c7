#pragma once
// A bash completion script from a program's help: its options, the choices
// of an option whose placeholder lists them (ferro|lumen), file names for a
// PATH, FILE or DIR, and nothing offered for other values (N, K, MS).
#include <string>

#include "tools/help_text.h"

namespace helpdocs {

std::string WriteBashCompletion(const HelpText& help);

// The shell function the script registers for a program ("_kq_flash_cli").
std::string CompletionFunction(const std::string& program);

}  // namespace helpdocs
