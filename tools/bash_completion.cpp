/*
 * Builds the text of a bash completion script from parsed help. WriteBashCompletion lists the
 * option names and puts ValueArms' case arms before them: when the previous word is an option that
 * takes a value, its arm returns early, otherwise the script falls through to the names. KindOf
 * chooses the arm from the placeholder's spelling alone.
 */
#include "tools/bash_completion.h"

#include <cctype>
#include <vector>

namespace helpdocs {
namespace {

enum class ValueKind { Choices, Files, Directories, Free };

// The order decides mixed placeholders: FILE|DIR counts as choices because of the bar, and DIRPATH
// as directories because DIR is tested before PATH.
ValueKind KindOf(const std::string& argument) {
  if (argument.find('|') != std::string::npos) return ValueKind::Choices;
  if (argument.find("DIR") != std::string::npos) return ValueKind::Directories;
  if (argument.find("PATH") != std::string::npos || argument.find("FILE") != std::string::npos) {
    return ValueKind::Files;
  }
  return ValueKind::Free;
}

std::string Replace(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// One "case" arm per kind of value: the option names that take it.
std::string ValueArms(const std::vector<Option>& options) {
  std::string arms;
  std::string files, directories, free;
  // The bar joins names into one case pattern, such as --in|--out.
  auto add = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : "|") + name; };
  for (const Option& option : options) {
    // An option without a placeholder takes no value, so the word after it is completed as usual.
    if (option.argument.empty()) continue;
    switch (KindOf(option.argument)) {
      case ValueKind::Choices:
        // Each choice option needs an arm of its own because its words differ: ferro|lumen becomes
        // the list 'ferro lumen'.
        arms += "        " + option.name + ")\n            COMPREPLY=($(compgen -W '" +
                Replace(option.argument, '|', ' ') + "' -- \"$cur\"))\n            return ;;\n";
        break;
      case ValueKind::Files: add(files, option.name); break;
      case ValueKind::Directories: add(directories, option.name); break;
      case ValueKind::Free: add(free, option.name); break;
    }
  }
  // A group without names is left out, since an arm with an empty pattern would be a syntax error
  // in the script.
  if (!files.empty()) {
    arms += "        " + files +
            ")\n            compopt -o filenames 2>/dev/null\n"
            "            COMPREPLY=($(compgen -f -- \"$cur\"))\n            return ;;\n";
  }
  if (!directories.empty()) {
    arms += "        " + directories +
            ")\n            compopt -o filenames 2>/dev/null\n"
            "            COMPREPLY=($(compgen -d -- \"$cur\"))\n            return ;;\n";
  }
  // The bare return keeps option names from being offered where a free value belongs.
  if (!free.empty()) arms += "        " + free + ")\n            return ;;\n";
  return arms;
}

}  // namespace

std::string WriteBashCompletion(const HelpText& help) {
  const std::vector<Option> options = OptionsOf(help);
  std::string names;
  for (const Option& option : options) names += (names.empty() ? "" : " ") + option.name;
  const std::string function = CompletionFunction(help.program);
  return "# bash completion for " + help.program + "; written by the build from `" + help.program +
         " --help`\n"
         "\n" +
         function +
         "()\n"
         "{\n"
         "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "    # \"--option=value\" comes as three words: --option, =, value\n"
         "    if [[ $cur == = ]]; then\n"
         "        cur=\n"
         "    elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n"
         "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
         "    fi\n"
         "    case $prev in\n" +
         ValueArms(options) +
         "    esac\n"
         "    COMPREPLY=($(compgen -W '" +
         names +
         "' -- \"$cur\"))\n"
         "}\n"
         "complete -F " +
         function + " " + help.program + "\n";
}

std::string CompletionFunction(const std::string& program) {
  std::string name = "_";
  // The cast matters because isalnum is undefined for negative char values. Other characters
  // become underscores, so kq-flash-cli gives _kq_flash_cli.
  for (char c : program) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

}  // namespace helpdocs
