/*
 * Renders a HelpText as roff and puts it into a frame. Synopsis, Description and Sections each
 * build one complete block of lines, and WriteManPage copies the frame line by line, swapping each
 * marker line for its block. Escaping is done at the lowest level, in TextLine, FormatTerm and
 * Quoted, so text from the help should pass through one of them or through Escape.
 */
#include "tools/man_page.h"

#include <cctype>
#include <vector>

namespace helpdocs {
namespace {

// Text as roff prints it: a backslash and a minus are escaped, and a line
// that would begin with a control character is guarded.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

// roff takes a line starting with a dot or an apostrophe as a request, so ".profile is read" would
// not print. The zero-width "\&" in front makes it text.
std::string TextLine(const std::string& text) {
  const std::string escaped = Escape(text);
  if (!escaped.empty() && (escaped[0] == '.' || escaped[0] == '\'')) return "\\&" + escaped + "\n";
  return escaped + "\n";
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'; }

// Option names in bold; other words (placeholders, choices) in italics, or in
// bold too where the term is no option (an exit status).
std::string FormatTerm(const std::string& term, bool placeholdersItalic) {
  // With italics on, "--variant ferro|lumen" becomes bold "--variant", then italic "ferro" and
  // "lumen" with a plain "|" between them, since characters outside words keep the normal font.
  std::string out;
  for (size_t i = 0; i < term.size();) {
    if (!IsWordChar(term[i])) {
      out += term[i] == '\\' ? std::string("\\e") : std::string(1, term[i]);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < term.size() && IsWordChar(term[end])) ++end;
    const std::string word = term.substr(i, end - i);
    const bool bold = word[0] == '-' || !placeholdersItalic;
    out += (bold ? "\\fB" : "\\fI") + Escape(word) + "\\fR";
    i = end;
  }
  return out;
}

// A plain quote inside would end the macro argument, so it is written as the named character
// "\(dq".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\\(dq") : c == '-' ? std::string("\\-") : std::string(1, c);
  return out + "\"";
}

std::string Synopsis(const HelpText& help) {
  std::string out = ".SH SYNOPSIS\n";
  for (size_t i = 0; i < help.synopsis.size(); ++i) {
    if (i > 0) out += ".br\n";
    const std::string& form = help.synopsis[i];
    // Relies on ParseHelp starting each form with the program name: the name and the blank after
    // it are cut, and a form that is only the name leaves nothing.
    const std::string rest = form.size() > help.program.size() ? form.substr(help.program.size() + 1) : "";
    out += ".B " + Escape(help.program) + "\n";
    if (!rest.empty()) out += FormatTerm(rest, true) + "\n";
  }
  return out;
}

std::string Description(const HelpText& help) {
  std::string out = ".SH DESCRIPTION\n";
  for (size_t i = 0; i < help.description.size(); ++i) {
    if (i > 0) out += ".PP\n";
    out += TextLine(help.description[i]);
  }
  return out;
}

std::string Sections(const HelpText& help) {
  std::string out;
  bool optionsOpen = false;
  for (const Section& section : help.sections) {
    std::string title = section.heading;
    if (section.HasOptions()) {
      if (!optionsOpen) out += ".SH OPTIONS\n";
      optionsOpen = true;
      std::string lower;
      for (char c : title) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A heading "Options" would repeat the title just opened, so it gets no subsection; "network
      // options" becomes the subsection "Network options".
      if (!title.empty() && lower != "options") {
        title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
        out += ".SS " + Quoted(title) + "\n";
      }
    } else if (!title.empty()) {
      for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += ".SH " + Quoted(title) + "\n";
    }
    const bool options = section.HasOptions();
    for (const Block& block : section.blocks) {
      if (block.isEntry) {
        // .TP takes the next line as the tag and what follows as its indented body, so the term
        // must stay on one line.
        out += ".TP\n" + FormatTerm(block.entry.term, options) + "\n";
        if (!block.entry.text.empty()) out += TextLine(block.entry.text);
      } else {
        out += ".PP\n" + TextLine(block.paragraph);
      }
    }
  }
  return out;
}

}  // namespace

// A marker counts only when the whole line is equal, so a trailing blank leaves it in the page as
// a comment and its count at 0. Counts are checked after the copy, so page is already filled when
// this returns false.
bool WriteManPage(const std::string& frame, const HelpText& help, std::string& page, std::string& error) {
  struct Marker {
    const char* line;
    std::string text;
    int seen;
  };
  Marker markers[] = {{".\\\" help: SYNOPSIS", Synopsis(help), 0},
                      {".\\\" help: DESCRIPTION", Description(help), 0},
                      {".\\\" help: OPTIONS", Sections(help), 0}};
  page.clear();
  size_t start = 0;
  while (start < frame.size()) {
    size_t end = frame.find('\n', start);
    if (end == std::string::npos) end = frame.size();
    const std::string line = frame.substr(start, end - start);
    bool replaced = false;
    for (Marker& marker : markers) {
      if (line != marker.line) continue;
      page += marker.text;
      ++marker.seen;
      replaced = true;
    }
    if (!replaced) page += line + "\n";
    start = end + 1;
  }
  for (const Marker& marker : markers) {
    if (marker.seen != 1) {
      error = std::string("the frame must hold the line ") + marker.line + " once (found " +
              std::to_string(marker.seen) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace helpdocs
