#pragma once
// The window program's --help and --version, written once for both front
// ends: the Qt one also takes --simulate, --trace and Qt's own options; the Win32 one
// takes neither and ends its lines as Windows does.
#include <string>

enum class WindowToolkit { Qt, Win32 };

// Each ends in a line break.
std::string WindowHelpText(WindowToolkit toolkit);
std::string WindowVersionText(WindowToolkit toolkit);
