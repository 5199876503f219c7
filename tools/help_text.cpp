/*
 * Turns the plain text of a program's help into a HelpText and pulls option names out of it.
 * ParseHelp reads the usage forms itself, then feeds the remaining lines in order to a Parser,
 * which carries the open paragraph and the open entry from call to call and needs Finish at the
 * end. Layout decides what a line means: column zero is a heading or prose, an indented line
 * starts or continues an entry, and a blank line ends both. OptionsOf works on the parsed entries,
 * while MentionedOptions scans raw text.
 */
#include "tools/help_text.h"

#include <algorithm>
#include <cctype>

namespace helpdocs {
namespace {

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

void Join(std::string& into, const std::string& more) {
  if (!into.empty() && !more.empty()) into += ' ';
  into += more;
}

// Blank lines are kept so that line numbers in errors stay right, but a final newline adds no
// empty line, because start has then reached the size.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while ((start = text.find_first_not_of(' ', start)) != std::string::npos) {
    const size_t end = text.find(' ', start);
    words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end;
  }
  return words;
}

bool StartsWithUsage(const std::string& line) {
  static const char kUsage[] = "usage:";
  if (line.size() < sizeof kUsage - 1) return false;
  // sizeof counts the terminating zero, so the loop covers the six visible characters. Case is
  // folded, so "USAGE:" matches too.
  for (size_t i = 0; i + 1 < sizeof kUsage; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != kUsage[i]) return false;
  }
  return true;
}

// A value placeholder: PATH, N, MS, HOST:PORT, or a choice such as
// ferro|lumen, maybe in brackets or after "=".
bool IsArgument(std::string word) {
  // Brackets go before the "=", so "[=WHEN]" becomes "=WHEN" and then "WHEN".
  if (word.size() >= 2 && word.front() == '[' && word.back() == ']') word = word.substr(1, word.size() - 2);
  if (!word.empty() && word.front() == '=') word.erase(0, 1);
  if (word.empty()) return false;
  if (word.find('|') != std::string::npos) {
    for (char c : word) {
      if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
            c == '-' || c == '|' || c == '_')) {
        return false;
      }
    }
    return word.front() != '|' && word.back() != '|';
  }
  if (!std::isupper(static_cast<unsigned char>(word[0]))) return false;
  for (char c : word) {
    if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '_' || c == '-' || c == ':')) {
      return false;
    }
  }
  return true;
}

// An option term holds option names, placeholders and "|" between names;
// anything else means the description was not set off by two blanks.
bool IsOptionTerm(const std::string& term) {
  for (std::string word : Words(term)) {
    if (!word.empty() && word.back() == ',') word.pop_back();
    if (word == "|" || IsArgument(word)) continue;
    if (word.size() < 2 || word[0] != '-') return false;
    const size_t equals = word.find('=');
    const size_t bracket = word.find('[');
    // npos is the largest size_t, so min gives the earlier mark and stays npos when both are
    // missing. In "--color[=WHEN]" the bracket at 7 comes before the "=" at 8, and "[=WHEN]" is
    // tested whole.
    const size_t cut = std::min(equals, bracket);
    if (cut != std::string::npos && !IsArgument(word.substr(cut))) return false;
  }
  return true;
}

// entry_ points into the blocks of the last section, so a push to sections or blocks may leave it
// dangling. Each path that pushes there clears it or sets it anew; keep that when adding one.
class Parser {
 public:
  explicit Parser(HelpText& help) : help_(help) {}

  bool Line(size_t number, const std::string& line, std::string& error) {
    if (line.find('\t') != std::string::npos) {
      error = "line " + std::to_string(number) + ": a tab; indent with blanks";
      return false;
    }
    if (IsBlank(line)) {
      EndParagraph();
      entry_ = nullptr;
      return true;
    }
    const size_t indent = line.find_first_not_of(' ');
    const std::string content = Trim(line);
    if (indent == 0) {
      entry_ = nullptr;
      // A colon makes a heading only when no paragraph is open; inside running prose the line is
      // joined like the others. content is not empty here, since blank lines have already
      // returned.
      if (content.back() == ':' && paragraph_.empty()) {
        help_.sections.push_back(Section{content.substr(0, content.size() - 1), {}});
      } else {
        Join(paragraph_, content);
      }
      return true;
    }
    // The comparison is with the column of the term, not of its description: after an entry at 2,
    // a line at 4 continues it and a line at 2 starts the next.
    if (entry_ != nullptr && indent > entryIndent_) {
      Join(entry_->text, content);
      return true;
    }
    return StartEntry(number, line, indent, error);
  }

  void Finish() { EndParagraph(); }

 private:
  bool StartEntry(size_t number, const std::string& line, size_t indent, std::string& error) {
    // Open prose is stored before the entry to keep the order of the help. It must also come
    // before the unnamed section is created below, or leading prose would land there instead of in
    // the description.
    EndParagraph();
    // In "  --port PATH  use this device" the indent is 2 and the gap is at 13, which gives the
    // term "--port PATH" and the text "use this device". Without a gap the whole line is the term,
    // and deeper lines may bring the text.
    const size_t gap = line.find("  ", indent);
    const std::string term = Trim(line.substr(indent, gap == std::string::npos ? std::string::npos : gap - indent));
    const std::string text = gap == std::string::npos ? std::string() : Trim(line.substr(gap));
    if (term[0] == '-' && !IsOptionTerm(term)) {
      error = "line " + std::to_string(number) + ": cannot tell the option from its description in \"" +
              line + "\"; put two blanks between them";
      return false;
    }
    if (help_.sections.empty()) help_.sections.push_back(Section{});
    Block block;
    block.isEntry = true;
    block.entry = Entry{term, text};
    help_.sections.back().blocks.push_back(block);
    entry_ = &help_.sections.back().blocks.back().entry;
    entryIndent_ = indent;
    return true;
  }

  void EndParagraph() {
    if (paragraph_.empty()) return;
    if (help_.sections.empty()) {
      help_.description.push_back(paragraph_);
    } else {
      Block block;
      block.paragraph = paragraph_;
      help_.sections.back().blocks.push_back(block);
      entry_ = nullptr;
    }
    paragraph_.clear();
  }

  HelpText& help_;
  std::string paragraph_;
  Entry* entry_ = nullptr;  // the entry that indented lines continue
  size_t entryIndent_ = 0;
};

}  // namespace

bool Section::HasOptions() const {
  for (const Block& block : blocks) {
    if (block.isEntry && !block.entry.term.empty() && block.entry.term[0] == '-') return true;
  }
  return false;
}

bool ParseHelp(const std::string& text, HelpText& help, std::string& error) {
  // Old content is dropped first; after a failure help holds whatever was read up to the bad line.
  help = HelpText{};
  const std::vector<std::string> lines = Lines(text);
  size_t i = 0;
  while (i < lines.size() && IsBlank(lines[i])) ++i;
  if (i == lines.size() || !StartsWithUsage(lines[i])) {
    error = "line " + std::to_string(i + 1) + ": the help does not begin with \"Usage:\"";
    return false;
  }
  // The usage: its first line and the indented lines under it.
  std::vector<std::string> usage{Trim(lines[i].substr(6))};
  for (++i; i < lines.size() && !IsBlank(lines[i]) && lines[i][0] == ' '; ++i) usage.push_back(Trim(lines[i]));
  const std::vector<std::string> first = Words(usage[0]);
  if (first.empty()) {
    error = "line 1: the usage line names no program";
    return false;
  }
  help.program = first[0];
  for (const std::string& line : usage) {
    // The added blank keeps a program "tool" from matching "toolbox". Lines that do not begin with
    // the name are wrapped text and are joined to the form before them.
    const bool newForm = line == help.program || line.rfind(help.program + " ", 0) == 0;
    if (newForm || help.synopsis.empty()) help.synopsis.push_back(line);
    else Join(help.synopsis.back(), line);
  }
  Parser parser(help);
  for (; i < lines.size(); ++i) {
    if (!parser.Line(i + 1, lines[i], error)) return false;
  }
  parser.Finish();
  return true;
}

// Names in one term share its first placeholder: "-p, --port PATH" gives "-p" and "--port", both
// with "PATH".
std::vector<Option> OptionsOf(const HelpText& help) {
  std::vector<Option> options;
  for (const Section& section : help.sections) {
    for (const Block& block : section.blocks) {
      if (!block.isEntry || block.entry.term.empty() || block.entry.term[0] != '-') continue;
      std::vector<std::string> names;
      std::string argument;
      for (std::string word : Words(block.entry.term)) {
        if (!word.empty() && word.back() == ',') word.pop_back();
        if (word.size() > 1 && word[0] == '-') {
          const size_t cut = word.find_first_of("=[");
          if (cut != std::string::npos && argument.empty()) argument = word.substr(cut);
          names.push_back(word.substr(0, cut));
        } else if (word != "|" && argument.empty()) {
          argument = word;
        }
      }
      if (argument.size() >= 2 && argument.front() == '[' && argument.back() == ']') {
        argument = argument.substr(1, argument.size() - 2);
      }
      if (!argument.empty() && argument.front() == '=') argument.erase(0, 1);
      for (const std::string& name : names) options.push_back(Option{name, argument});
    }
  }
  return options;
}

// A match may not follow a letter, digit or minus, so "a--b" and "---x" give nothing. Trailing
// minuses are cut, and that loop stops at the latest at the alphanumeric character required after
// "--".
std::vector<std::string> MentionedOptions(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    const bool starts = text.compare(i, 2, "--") == 0 && std::isalnum(static_cast<unsigned char>(text[i + 2])) &&
                        (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '-'));
    if (!starts) continue;
    size_t end = i + 2;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    std::string name = text.substr(i, end - i);
    while (name.back() == '-') name.pop_back();
    bool known = false;
    for (const std::string& f : found) known = known || f == name;
    if (!known) found.push_back(name);
    // The loop's own increment also skips the character at end, which is no minus and so cannot
    // start an option.
    i = end;
  }
  return found;
}

}  // namespace helpdocs
