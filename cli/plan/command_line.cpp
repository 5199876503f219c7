/*
 * Reads the command line against the option table and writes the usage and option lines of the
 * help from the same table, so both follow its rows. ParseOptions splits each word into name and
 * value, has Apply store it and notes the name in seen; after the last word, CheckCombination
 * judges the names together. The forms bits of a row say which kinds of command line take it, and
 * steer both those checks and the usage lines. The caller's options are written only on success.
 */
#include "cli/plan/command_line.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/plan/option_table.h"
#include "engine/CUSB_Flash.h"
#include "engine/build_date.h"

namespace kqcli {
namespace {

// What the help says besides the usage lines and the options.
constexpr char kDescription[] =
    "Checks a KQ converter unit, then verifies its configuration flash or updates\n"
    "it. Standard output carries the log, line for line as the window shows it.\n"
    "Verification only reads the flash and is always done where it is offered;\n"
    "programming (erase, program, verify) needs --yes or a \"y\" at the prompt.\n";

// The order given for --all is the one RackExitStatus ranks by, so the two have to change
// together.
constexpr char kExitStatus[] =
    "Exit status:\n"
    "  0    the flash was verified equal to the carried image in this run (the End\n"
    "       line)\n"
    "  1    error: an error line in the log, a port that would not open, a unit\n"
    "       whose flash holds the other variant's image, this run's own\n"
    "       programming that did not verify, or an audit line or a record that\n"
    "       could not be written; standard error says why\n"
    "  2    programming is needed (the build is not the expected one, or the flash\n"
    "       differs from the carried image) and was not taken\n"
    "  3    --check: the unit runs the expected build; its flash was not read\n"
    "  64   usage error: nothing was sent to any unit\n"
    "  129  ended by a hang-up (SIGHUP)\n"
    "  130  interrupted by Ctrl-C (SIGINT)\n"
    "  143  ended by SIGTERM\n"
    "\n"
    "With --all the status is 0 when every unit verified, else the highest of the\n"
    "units' statuses in the order 1, 2, 3. A station (--watch) ends by Ctrl-C,\n"
    "SIGTERM or SIGHUP with its tally of units and runs, and counts each unit by\n"
    "its last run: 0 when every unit of its session ended verified (a unit that\n"
    "failed and was then finished on re-plug counts as verified), else by the\n"
    "rule of --all (a unit it stopped counts as failed; no unit at all is 1).\n"
    "After any interruption the ports are free at once; a failure or an\n"
    "interruption while a unit's flash was being erased or programmed says how to\n"
    "finish the update.\n"
    "\n"
    "--report and --history end with 0 when the records were read (also none), 1\n"
    "when they could not be.\n";

// Where the options' descriptions begin in the help, and how wide the usage
// lines may grow.
constexpr size_t kHelpColumn = 25;
constexpr size_t kUsageWidth = 90;

// Splits "--name=value" into its two parts; value is null without "=".
const char* SplitValue(const std::string& arg, std::string& name) {
  // Only the first "=" splits: "--name=a=b" gives the value "a=b", and "--name=" gives an empty
  // value, which is not the same as none. The pointer returned points into arg, so arg must
  // outlive it unchanged.
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    name = arg;
    return nullptr;
  }
  name = arg.substr(0, eq);
  return arg.c_str() + eq + 1;
}

// The file a relative path names from here, as a path that names it from anywhere.
std::string AbsolutePath(const std::string& path) {
  // Needs no existing file: "." and ".." are folded in the text alone. If the current folder
  // cannot be had, the path stays as it was given.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

bool Seen(const std::vector<std::string>& seen, const std::string& name) {
  return std::find(seen.begin(), seen.end(), name) != seen.end();
}

// Every option given with a form's leader must belong to that form.
bool CheckForm(const OptionRow& leader, const std::vector<std::string>& seen, std::string& error) {
  for (const OptionRow& row : OptionTable()) {
    // Rows conflict when they share no form bit with the leader; one common bit is enough to be
    // allowed beside it.
    if (&row == &leader || (row.forms & leader.forms) != 0 || !Seen(seen, row.name)) continue;
    error = std::string(leader.name) + " and " + row.name + " exclude each other";
    return false;
  }
  return true;
}

// What one option given says about the others: given again, excluded, needed.
bool CheckRow(const OptionRow& row, const std::vector<std::string>& seen, std::string& error) {
  const auto given = std::count(seen.begin(), seen.end(), row.name);
  // A row with repeats.option set may be given more than once only along with that other option;
  // the order of the two on the command line does not matter, as seen is complete by now.
  if (given > 1 && row.repeats.option != nullptr && !Seen(seen, row.repeats.option)) {
    error = "option '" + std::string(row.name) + "' given twice (" + row.repeats.text + ")";
    return false;
  }
  for (const OptionRow& other : OptionTable()) {
    if (!Excludes(row, other.name) || !Seen(seen, other.name)) continue;
    error = std::string(row.name) + " and " + other.name + " exclude each other";
    return false;
  }
  if (row.needs.option != nullptr && !Seen(seen, row.needs.option)) {
    error = row.needs.text;
    return false;
  }
  return true;
}

// Counts the table rows that share at least one of these forms, as a measure of how narrow a
// leader is.
size_t FormSize(unsigned forms) {
  const auto rows = OptionTable();
  return static_cast<size_t>(
      std::count_if(rows.begin(), rows.end(), [forms](const OptionRow& row) { return (row.forms & forms) != 0; }));
}

// "--report or --history": the leaders of the forms.
std::string LeadersOf(unsigned forms) {
  std::string names;
  for (const OptionRow& row : OptionTable()) {
    if (row.leads && (row.forms & forms) != 0) names += (names.empty() ? "" : " or ") + std::string(row.name);
  }
  return names;
}

// Combinations that no single option can reject by itself. Of two leaders,
// the one whose form takes fewer options names the other.
bool CheckCombination(const std::vector<std::string>& seen, std::string& error) {
  std::vector<const OptionRow*> leaders;
  for (const OptionRow& row : OptionTable()) {
    if (row.leads && Seen(seen, row.name)) leaders.push_back(&row);
  }
  // Puts the narrowest form first, so its leader is the one the message begins with. Leaders of
  // equal size keep the table's order, which keeps the message the same whatever order they were
  // typed in.
  std::stable_sort(leaders.begin(), leaders.end(),
                   [](const OptionRow* a, const OptionRow* b) { return FormSize(a->forms) < FormSize(b->forms); });
  for (const OptionRow* leader : leaders) {
    if (!CheckForm(*leader, seen, error)) return false;
  }
  // Without a leader the command line is a run.
  for (const OptionRow& row : OptionTable()) {
    // With a leader present, CheckForm has already judged the forms, so this loop then skips every
    // row.
    if (!leaders.empty() || !Seen(seen, row.name) || (row.forms & kFormRun) != 0) continue;
    error = std::string(row.name) + " goes with " + LeadersOf(row.forms);
    return false;
  }
  for (const OptionRow& row : OptionTable()) {
    if (Seen(seen, row.name) && !CheckRow(row, seen, error)) return false;
  }
  return true;
}

// Stores one option in options. A flag row only sets its member; other rows hand the value to
// their own apply function, and only a value it accepts can be added to carried.
bool Apply(const OptionRow& row, const std::string& value, Options& options, std::string& error) {
  if (row.flag != nullptr) {
    options.*row.flag = true;
    return true;
  }
  if (!row.apply(value, options, error)) return false;
  if (row.carry != Carry::No) {
    options.carried.push_back(row.name);
    // carried alternates name and value. A path is made absolute here, so that it does not depend
    // on the folder it is later used from.
    options.carried.push_back(row.carry == Carry::Path ? AbsolutePath(value) : value);
  }
  return true;
}

std::string Term(const OptionRow& row) {
  return row.value != nullptr ? std::string(row.name) + " " + row.value : row.name;
}

// An option as the usage line shows it, with those shown within it.
std::string UsageItem(const OptionRow& row, unsigned form) {
  std::string item = Term(row);
  for (const OptionRow& inner : OptionTable()) {
    // Rows name their outer option in within, and the call recurses to any depth, giving "--a X
    // [--b Y [--c]]". The names must therefore not form a loop.
    if (inner.within != nullptr && row.name == std::string(inner.within) && (inner.forms & form) != 0) {
      item += " [" + UsageItem(inner, form) + "]";
    }
  }
  return item;
}

bool SameChoice(const OptionRow& a, const OptionRow& b) {
  return a.choice != nullptr && b.choice != nullptr && std::string(a.choice) == b.choice;
}

// The items of one usage form: its leaders, then the others in brackets,
// those of one choice together where the first of them stands.
std::vector<std::string> UsageItems(unsigned form) {
  std::vector<std::string> items;
  std::vector<const OptionRow*> placed;
  // Two passes put the leaders ahead of the bracketed options wherever they stand in the table.
  for (bool leaders : {true, false}) {
    for (const OptionRow& row : OptionTable()) {
      if ((row.forms & form) == 0 || row.leads != leaders || row.within != nullptr) continue;
      // A row already shown as part of an earlier row's choice is not shown again.
      if (std::find(placed.begin(), placed.end(), &row) != placed.end()) continue;
      std::string item;
      for (const OptionRow& other : OptionTable()) {
        if ((other.forms & form) == 0 || other.leads != leaders || other.within != nullptr) continue;
        // A row without a choice matches only itself. For the first row of a choice this gathers
        // the whole group in table order, such as "[--a | --b | --c]".
        if (&other != &row && !SameChoice(row, other)) continue;
        item += (item.empty() ? "" : " | ") + UsageItem(other, form);
        placed.push_back(&other);
      }
      items.push_back(leaders ? item : "[" + item + "]");
    }
  }
  return items;
}

std::string UsageLines() {
  std::string text;
  bool first = true;
  for (unsigned form : {kFormRun, kFormWatch, kFormList, kFormReport, kFormInfo}) {
    const std::string start = first ? "Usage: kq-flash-cli" : "       kq-flash-cli";
    const std::string indent(start.size() + 1, ' ');
    std::string line = start;
    for (const std::string& item : UsageItems(form)) {
      // Counts the blank before the item: after 70 characters an item of 19 makes exactly 90 and
      // stays, one of 20 wraps. The second condition keeps an item that is too wide by itself next
      // to the command's name, instead of leaving that name alone on a line.
      if (line.size() + 1 + item.size() > kUsageWidth && line.size() > start.size()) {
        text += line + "\n";
        line = indent + item;
      } else {
        line += " " + item;
      }
    }
    text += line + "\n";
    first = false;
  }
  return text;
}

std::string OptionLines() {
  std::string text;
  for (const OptionRow& row : OptionTable()) {
    std::string line = "  " + Term(row);
    // A term too wide for the column stands on a line of its own.
    if (line.size() + 2 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    line.resize(kHelpColumn, ' ');
    const std::string help = row.help;
    // "<=" lets an empty help text still print its term once. After the last piece start is one
    // past the size, which ends the loop.
    for (size_t start = 0; start <= help.size();) {
      size_t end = help.find('\n', start);
      if (end == std::string::npos) end = help.size();
      text += line + help.substr(start, end - start) + "\n";
      line = std::string(kHelpColumn, ' ');
      start = end + 1;
    }
  }
  return text;
}

std::string MakeHelpText() {
  return UsageLines() + "\n" + kDescription + "\n" + OptionLines() + "\n" + kExitStatus;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // Starts from defaults, so what the caller's options held before is replaced on success and left
  // alone on failure.
  Options parsed;
  std::vector<std::string> seen;  // in order, each repeat too
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // A null or empty word and a lone "-" end up here too, as there are no positional arguments.
    if (arg.rfind("-", 0) != 0 || arg == "-") {
      error = "unexpected argument '" + arg + "'";
      return false;
    }
    std::string name;
    const char* inlineValue = SplitValue(arg, name);
    const OptionRow* row = FindOption(name);
    if (row == nullptr) {
      error = "unknown option '" + name + "'";
      return false;
    }
    // From here on the table's own name is used, because the checks compare seen with row names.
    name = row->name;
    // A second one would override the first unseen; an option that may be
    // repeated is checked with the others below.
    if (Seen(seen, name) && row->repeats.option == nullptr && !row->many) {
      error = "option '" + name + "' given twice";
      return false;
    }
    std::string value;
    if (row->value != nullptr) {
      if (inlineValue == nullptr && i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // The next word is taken as the value even if it begins with "-"; the ++i keeps it from
      // being read as an option.
      value = inlineValue ? inlineValue : argv[++i];
    } else if (inlineValue != nullptr) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    if (!Apply(*row, value, parsed, error)) return false;
    seen.push_back(name);
  }
  // Help and version are exempt from the combination rules only: an unknown option or a missing
  // value has already been refused above, even after --help.
  if (!parsed.help && !parsed.version && !CheckCombination(seen, error)) return false;
  options = parsed;
  return true;
}

const char* HelpText() {
  // Built on the first call and kept until the program ends, so the pointer handed out stays
  // valid.
  static const std::string text = MakeHelpText();
  return text.c_str();
}

std::string VersionText() {
  // The two macros must be string literals, since they are joined with their neighbours at compile
  // time.
  return std::string("kq-flash-cli " KQ_VERSION_TEXT " " KQ_BUILD_DATE_TEXT "\n");
}

}  // namespace kqcli
