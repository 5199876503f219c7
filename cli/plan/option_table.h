#pragma once
// The console program's options, each written once: its name, its value,
// the usage forms it belongs to, what it excludes or needs, how it is set,
// and its help. The parser, the combination checks and --help read this
// table, and the manual page and the shell completion are written from
// --help at build time, so an option is one row here plus its behaviour.
#include <span>
#include <string>

#include "cli/plan/options.h"

namespace kqcli {

// The usage forms of the command line: a run (of one unit or, with --all,
// of several), a station, the list of units, the help and version, and a
// report of the records (or one unit's history).
enum OptionForm : unsigned { kFormRun = 1, kFormWatch = 2, kFormList = 4, kFormInfo = 8, kFormReport = 16 };

// A usage error of a rule between two options, one line.
struct OptionRule {
  const char* option = nullptr;
  const char* text = nullptr;
};

// Whether an option is carried into the command that finishes an update
// left incomplete (so that the run that finishes a unit keeps its trail):
// its value as given, or a path made absolute, so that the command works
// from any folder.
enum class Carry { No, Value, Path };

struct OptionRow {
  const char* name = nullptr;   // "--port"
  const char* value = nullptr;  // its placeholder ("PATH", "ferro|lumen"); null for a flag
  unsigned forms = 0;           // the OptionForm bits of the forms it belongs to
  // It names its form in the usage line ("kq-flash-cli --watch [...]"), and
  // every other option given with it must belong to that form.
  bool leads = false;
  const char* alias = nullptr;  // another name ("-h"), not shown in the help
  // In the usage line, the options of one choice are alternatives
  // ("[--check | --yes]"), and an option within another is shown in its
  // brackets ("[--port PATH [--force]]").
  const char* choice = nullptr;
  const char* within = nullptr;
  const char* excludes = nullptr;  // the options it excludes, blank-separated
  OptionRule needs = {};           // an option it needs, and the error without it
  OptionRule repeats = {};         // it may be given again with this option; else the error
  bool many = false;               // it may be given any number of times
  // Sets a flag, or applies the value (false with a one-line usage error).
  bool Options::*flag = nullptr;
  bool (*apply)(const std::string& value, Options& options, std::string& error) = nullptr;
  Carry carry = Carry::No;  // into a finishing command
  const char* help = nullptr;  // its help, lines separated by '\n'
};

// Every option, in the order of the help and the usage lines.
std::span<const OptionRow> OptionTable();

// The row of a name or an alias; null for none.
const OptionRow* FindOption(const std::string& name);

// Whether row names option among its blank-separated exclusions.
bool Excludes(const OptionRow& row, const std::string& option);

}  // namespace kqcli
