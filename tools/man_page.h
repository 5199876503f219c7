#pragma once
// A manual page in roff from a hand-written frame and a program's help: the
// frame's comment lines `.\" help: SYNOPSIS`, `.\" help: DESCRIPTION` and
// `.\" help: OPTIONS` are replaced by the usage forms, the help's leading
// paragraphs and its sections (option entries under OPTIONS, other headings
// such as "Exit status:" as sections of their own).
#include <string>

#include "tools/help_text.h"

namespace helpdocs {

// False with a reason when the frame lacks a marker or has one twice.
bool WriteManPage(const std::string& frame, const HelpText& help, std::string& page, std::string& error);

}  // namespace helpdocs
