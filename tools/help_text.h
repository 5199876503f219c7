#pragma once
// A program's --help text read as a structure: the usage forms, the leading
// description, and sections of entries ("  --port PATH  use this device")
// and paragraphs under optional headings ("Exit status:"). The manual pages
// and the shell completion are written from it, so they follow the help.
#include <string>
#include <vector>

namespace helpdocs {

struct Entry {
  std::string term;  // "--variant ferro|lumen", "-h, --help", "64"
  std::string text;  // the description, its lines joined by single blanks
};

// One entry or one paragraph of prose, in the order of the help.
struct Block {
  bool isEntry = false;
  Entry entry;
  std::string paragraph;
};

struct Section {
  std::string heading;  // without its colon; empty before the first heading
  std::vector<Block> blocks;
  // True when the entries describe options (their terms begin with '-').
  bool HasOptions() const;
};

struct HelpText {
  std::string program;                   // the first word after "Usage:"
  std::vector<std::string> synopsis;     // one usage form each, program name included
  std::vector<std::string> description;  // paragraphs before the first entry or heading
  std::vector<Section> sections;
};

// An option as the completion needs it.
struct Option {
  std::string name;      // "--variant"
  std::string argument;  // "ferro|lumen", "PATH", or empty for a flag
};

// False with "line N: reason" in error when the text does not begin with a
// usage line or an entry line cannot be split into option and description.
bool ParseHelp(const std::string& text, HelpText& help, std::string& error);

// Every option named by an entry's term, in the order of the help.
std::vector<Option> OptionsOf(const HelpText& help);

// Every "--word" anywhere in the text (usage, prose, entries), once each.
std::vector<std::string> MentionedOptions(const std::string& text);

}  // namespace helpdocs
