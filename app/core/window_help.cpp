/*
 * Composes the texts that the window program gives for its help and its version. The pieces are
 * joined with plain \n breaks, some shared and some picked by toolkit, and WithLineEnds converts
 * the finished text as the last step, so no piece may contain \r itself.
 */
#include "app/core/window_help.h"

#include "app/core/build_info.h"

namespace {

// What the program is, and where to go without a window.
constexpr char kDescription[] =
    "The operator's window: checks a KQ converter unit, then verifies its\n"
    "configuration flash or updates it.";
// Starts with a space because it continues the last line of kDescription, which ends without a
// break.
constexpr char kQtElsewhere[] =
    " It needs a graphical session; on a\n"
    "console or over SSH use kq-flash-cli.\n";
constexpr char kWin32Elsewhere[] =
    " For scripts and production lines\n"
    "use kq-flash-cli.exe.\n";

// The options' entries: the simulated units and the trace are the Qt
// program's alone (the Win32 one's trace goes to the debugger).
constexpr char kSimulateEntry[] =
    "  --simulate  work on two simulated units inside the program (variant A\n"
    "              offers programming, variant B verification); no hardware\n"
    "  --trace     write the trace lines (discovery's [SLA] lines and the like)\n"
    "              to standard error\n";
constexpr char kEntries[] =
    "  --help      show this text\n"
    "  --version   show the version and its date\n";

// Every \n becomes \r\n for Win32, so "a\n" turns into "a\r\n"; text that was already converted
// would come out with \r\r\n.
std::string WithLineEnds(const std::string& text, WindowToolkit toolkit) {
  if (toolkit != WindowToolkit::Win32) return text;
  std::string windows;
  for (char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return windows;
}

}  // namespace

std::string WindowHelpText(WindowToolkit toolkit) {
  const bool qt = toolkit == WindowToolkit::Qt;
  const std::string usage = qt ? "Usage: kq-flash [--simulate] [--trace]\n       kq-flash --help | --version\n"
                               : "Usage: kq-flash [--help | --version]\n";
  // The toolkit's sentence ends the description's last line, so the "\n" after it makes the blank
  // line before the options.
  std::string text = usage + "\n" + kDescription + (qt ? kQtElsewhere : kWin32Elsewhere) + "\n" +
                     (qt ? kSimulateEntry : "") + kEntries;
  if (qt) text += "\nQt's own options, such as -platform NAME, are taken as well.\n";
  return WithLineEnds(text, toolkit);
}

std::string WindowVersionText(WindowToolkit toolkit) {
  return WithLineEnds(std::string("kq-flash ") + KQ_VERSION_TEXT + " " + KQ_BUILD_DATE_TEXT + "\n", toolkit);
}
