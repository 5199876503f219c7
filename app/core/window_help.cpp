#include "app/core/window_help.h"

#include "app/core/build_info.h"

namespace {

constexpr size_t kTextWidth = 70;   // the description's lines
constexpr size_t kEntryColumn = 14;  // where an option's description begins

struct Entry {
  const char* term;
  const char* text;  // lines separated by '\n'
  bool qtOnly;
};

constexpr Entry kEntries[] = {
    {"--simulate",
     "work on two simulated units inside the program (variant A\n"
     "offers programming, variant B verification); no hardware",
     true},
    {"--help", "show this text", false},
    {"--version", "show the version and its date", false},
};

// Words set in lines no wider than kTextWidth.
std::string Wrapped(const std::string& words) {
  std::string text;
  std::string line;
  for (size_t start = 0; start < words.size();) {
    size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    const std::string word = words.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > kTextWidth) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return text + line + "\n";
}

std::string Entries(bool qt) {
  std::string text;
  for (const Entry& entry : kEntries) {
    if (entry.qtOnly && !qt) continue;
    std::string line = std::string("  ") + entry.term;
    line.resize(kEntryColumn, ' ');
    const std::string lines = entry.text;
    for (size_t start = 0; start <= lines.size();) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      text += line + lines.substr(start, end - start) + "\n";
      line = std::string(kEntryColumn, ' ');
      start = end + 1;
    }
  }
  return text;
}

std::string WithLineEnds(const std::string& text, WindowToolkit toolkit) {
  if (toolkit != WindowToolkit::Win32) return text;
  std::string windows;
  for (char c : text) windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return windows;
}

}  // namespace

std::string WindowHelpText(WindowToolkit toolkit) {
  const bool qt = toolkit == WindowToolkit::Qt;
  const std::string usage = qt ? "Usage: kq-flash [--simulate]\n       kq-flash --help | --version\n"
                               : "Usage: kq-flash [--help | --version]\n";
  const std::string console = qt ? "It needs a graphical session; on a console or over SSH use kq-flash-cli."
                                 : "For scripts and production lines use kq-flash-cli.exe.";
  std::string text = usage + "\n" +
                     Wrapped("The operator's window: checks a KQ converter unit, then verifies its configuration "
                             "flash or updates it. " + console) +
                     "\n" + Entries(qt);
  if (qt) text += "\nQt's own options, such as -platform NAME, are taken as well.\n";
  return WithLineEnds(text, toolkit);
}

std::string WindowVersionText(WindowToolkit toolkit) {
  return WithLineEnds(std::string("kq-flash ") + KQ_VERSION_TEXT + " " + KQ_BUILD_DATE_TEXT + "\n", toolkit);
}
