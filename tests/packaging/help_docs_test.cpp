// Manual pages and bash completion written from a program's --help: how the
// help is read, what the page and the completion make of it, and that the
// pages and completions of this build hold every option the programs' help
// names.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bash_completion.h"
#include "tools/help_text.h"
#include "tools/man_page.h"

namespace {

using helpdocs::HelpText;

// The tests below share this text, and its oddities are deliberate: a usage form that wraps, a
// description that starts on the line after its option, a value joined by "=", a description that
// begins with a dot, and a closing list whose terms are numbers. A change here shifts the counts
// and strings those tests expect.
const char kHelp[] =
    "Usage: demo [--level N] [--mode fast|slow]\n"
    "            [--log FILE]\n"
    "       demo --help\n"
    "\n"
    "Does the demo work. It has two paragraphs of\n"
    "description.\n"
    "\n"
    "Second paragraph.\n"
    "\n"
    "  --level N        how far to go;\n"
    "                   a second line\n"
    "  --mode fast|slow\n"
    "                   the speed\n"
    "  -h, --help       this text\n"
    "faults (K counts from 1):\n"
    "  --drop K         drop the K-th frame\n"
    "  --log=FILE       .dotted start\n"
    "  --out-dir DIR    where to write\n"
    "\n"
    "Also takes --level=N.\n"
    "\n"
    "Exit status:\n"
    "  0    all went well\n"
    "  64   usage error\n";

// The three marker lines are roff comments, which the writer replaces with generated sections.
// NAME and SEE ALSO stay as they stand, so they show whether the text around the markers survives.
const char kFrame[] =
    ".TH DEMO 1\n"
    ".SH NAME\n"
    "demo \\- a demo\n"
    ".\\\" help: SYNOPSIS\n"
    ".\\\" help: DESCRIPTION\n"
    ".\\\" help: OPTIONS\n"
    ".SH SEE ALSO\n";

// A helper that returns a value cannot use ASSERT, so a failed parse is recorded and the caller
// still goes on with whatever the parser left in `help`.
HelpText Parsed(const std::string& text) {
  HelpText help;
  std::string error;
  EXPECT_TRUE(helpdocs::ParseHelp(text, help, error)) << error;
  return help;
}

// A file that cannot be opened gives an empty string, the same as an empty file. The tests of the
// built documents rely on this to notice a page or completion that is absent.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What a command prints on standard output (standard error is left alone).
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  // Appends by count, so the buffer needs no terminator and a short last read adds just the bytes
  // it got.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Makes one shell word of any text. Inside single quotes the shell leaves everything alone but the
// quote itself, so that one is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What bash offers for the command line `words`, the last word being the
// one under the cursor, with the completion script at `script`.
std::string Offered(const std::string& script, const std::string& function, const std::vector<std::string>& words) {
  // `words` must not be empty, since the cursor index is its size less one. For {"demo", "--l"}
  // the script sees COMP_WORDS=( 'demo' '--l') and COMP_CWORD=1. The function is called without
  // arguments, so it has to work from these two variables.
  std::string array;
  for (const std::string& word : words) array += " " + Quote(word);
  const std::string body = "source " + Quote(script) + "; COMP_WORDS=(" + array +
                           "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; " + function +
                           "; echo \"${COMPREPLY[*]}\"";
  // The body is quoted a second time because popen hands the command to a shell, which must pass
  // it to bash as one argument. Leaving out the startup files keeps the user's own settings from
  // changing the result.
  std::string out = Output("bash --norc --noprofile -c " + Quote(body));
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(HelpText, UsageFormsDescriptionSectionsAndEntries) {
  const HelpText help = Parsed(kHelp);
  EXPECT_EQ(help.program, "demo");
  ASSERT_EQ(help.synopsis.size(), 2u);
  // The wrapped line is joined to its form with a single space, while a second line that names the
  // program again starts a new form.
  EXPECT_EQ(help.synopsis[0], "demo [--level N] [--mode fast|slow] [--log FILE]");
  EXPECT_EQ(help.synopsis[1], "demo --help");
  ASSERT_EQ(help.description.size(), 2u);
  EXPECT_EQ(help.description[0], "Does the demo work. It has two paragraphs of description.");
  ASSERT_EQ(help.sections.size(), 3u);
  // Entries that come before any heading land in a section with an empty heading. The other
  // headings lose their closing colon.
  EXPECT_EQ(help.sections[0].heading, "");
  EXPECT_EQ(help.sections[1].heading, "faults (K counts from 1)");
  EXPECT_EQ(help.sections[2].heading, "Exit status");
  EXPECT_TRUE(help.sections[1].HasOptions());
  // The terms here are 0 and 64, not options. The manual page makes such a section a main heading
  // of its own instead of a part of OPTIONS.
  EXPECT_FALSE(help.sections[2].HasOptions());
  const auto& first = help.sections[0].blocks;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].entry.term, "--level N");
  EXPECT_EQ(first[0].entry.text, "how far to go; a second line");
  EXPECT_EQ(first[1].entry.term, "--mode fast|slow");
  EXPECT_EQ(first[1].entry.text, "the speed");
  const auto& faults = help.sections[1].blocks;
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_FALSE(faults[3].isEntry);
  EXPECT_EQ(faults[3].paragraph, "Also takes --level=N.");
}

TEST(HelpText, OptionsWithTheirValues) {
  struct Case {
    const char* name;
    const char* argument;
  };
  // The term "-h, --help" yields two options, and "--log=FILE" is split at the equals sign. The
  // usage lines and the sentence "Also takes --level=N." add nothing, so --level is listed once.
  const Case expected[] = {{"--level", "N"}, {"--mode", "fast|slow"}, {"-h", ""},      {"--help", ""},
                           {"--drop", "K"},  {"--log", "FILE"},       {"--out-dir", "DIR"}};
  const std::vector<helpdocs::Option> options = helpdocs::OptionsOf(Parsed(kHelp));
  ASSERT_EQ(options.size(), std::size(expected));
  for (size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].name, expected[i].name);
    EXPECT_EQ(options[i].argument, expected[i].argument) << expected[i].name;
  }
  EXPECT_EQ(helpdocs::MentionedOptions("Usage: x [--a-b] --c=1 a--d --e- -f --\n  --a-b again"),
            (std::vector<std::string>{"--a-b", "--c", "--e"}));
}

TEST(HelpText, TextsThatCannotBeReadAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // One space does not part an option from its description, and a lone lower-case word such as
  // "path" is not accepted as a value, although "fast|slow" is. With nothing but blank lines, the
  // error names the line after the last one.
  const Case cases[] = {
      {"demo [--x]\n", "line 1: the help does not begin with \"Usage:\""},
      {"\n\n", "line 3: the help does not begin"},
      {"Usage: demo\n\n  --list list the units\n", "line 3: cannot tell the option from its description"},
      {"Usage: demo\n\n  --port path  the device\n", "line 3: cannot tell"},
      {"Usage: demo\n\n\t--x  y\n", "line 3: a tab"},
  };
  for (const Case& c : cases) {
    HelpText help;
    std::string error;
    EXPECT_FALSE(helpdocs::ParseHelp(c.text, help, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
}

TEST(ManPage, SectionsFromTheHelpInsideTheFrame) {
  std::string page, error;
  ASSERT_TRUE(helpdocs::WriteManPage(kFrame, Parsed(kHelp), page, error)) << error;
  // Each part spans a join between pieces of the page, so order and line breaks are checked along
  // with the fonts. Options are bold, values italic and dashes escaped. A section with options
  // becomes a subsection with a capital first letter; one without becomes a main section in
  // capitals.
  const char* expected[] = {
      ".SH SYNOPSIS\n.B demo\n[\\fB\\-\\-level\\fR \\fIN\\fR] [\\fB\\-\\-mode\\fR \\fIfast\\fR|\\fIslow\\fR] "
      "[\\fB\\-\\-log\\fR \\fIFILE\\fR]\n.br\n.B demo\n\\fB\\-\\-help\\fR\n",
      ".SH DESCRIPTION\nDoes the demo work.",
      "\n.PP\nSecond paragraph.\n.SH OPTIONS\n.TP\n\\fB\\-\\-level\\fR \\fIN\\fR\nhow far to go; a second line\n",
      ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nthis text\n",
      ".SS \"Faults (K counts from 1)\"\n.TP\n\\fB\\-\\-drop\\fR \\fIK\\fR\n",
      // a description that begins with a dot is no request
      "\\fB\\-\\-log\\fR=\\fIFILE\\fR\n\\&.dotted start\n",
      ".PP\nAlso takes \\-\\-level=N.\n.SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR\nall went well\n",
      "\\fB64\\fR\nusage error\n.SH SEE ALSO\n",
  };
  for (const char* part : expected) EXPECT_NE(page.find(part), std::string::npos) << part << "\nin\n" << page;
  // The sample help has no "help:" of its own, so a match can only come from the frame.
  EXPECT_EQ(page.find("help:"), std::string::npos) << "a marker was left in the page";
}

TEST(ManPage, AFrameMustHoldEachMarkerOnce) {
  const std::string frame(kFrame);
  const std::string marker = ".\\\" help: OPTIONS\n";
  // The first frame is cut off just before the marker and so lacks it; the second holds it twice.
  for (const std::string& broken : {frame.substr(0, frame.find(marker)), frame + marker}) {
    std::string page, error;
    EXPECT_FALSE(helpdocs::WriteManPage(broken, Parsed(kHelp), page, error));
    EXPECT_NE(error.find("help: OPTIONS"), std::string::npos) << error;
  }
}

TEST(BashCompletion, OffersOptionsChoicesAndFileNames) {
  char folder[] = "/tmp/kq-completion-XXXXXX";
  // mkdtemp writes the final name over the X's, so `folder` has to be a writable array and is read
  // only after this call.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string script = std::string(folder) + "/demo";
  // The unnamed stream is closed at the end of the statement, so the script is completely on disk
  // before bash sources it.
  std::ofstream(script) << helpdocs::WriteBashCompletion(Parsed(kHelp));
  std::ofstream(std::string(folder) + "/unit.state") << "";
  struct Case {
    std::vector<std::string> words;
    std::string offered;
  };
  const std::string inFolder = std::string(folder) + "/u";
  // Bash treats "=" as a word of its own, which is why --mode=f arrives as three words. The file
  // name cases share the prefix "/u": unit.state is offered for --log, but not for --out-dir, as
  // it is no directory.
  const Case cases[] = {
      {{"demo", "--l"}, "--level --log"},
      {{"demo", ""}, "--level --mode -h --help --drop --log --out-dir"},
      {{"demo", "--mode", ""}, "fast slow"},
      {{"demo", "--mode", "s"}, "slow"},
      {{"demo", "--mode", "="}, "fast slow"},       // --mode=
      {{"demo", "--mode", "=", "f"}, "fast"},       // --mode=f
      {{"demo", "--level", ""}, ""},                // a number: nothing to offer
      {{"demo", "--log", inFolder}, std::string(folder) + "/unit.state"},
      {{"demo", "--out-dir", inFolder}, ""},        // directories only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Offered(script, helpdocs::CompletionFunction("demo"), c.words), c.offered) << "after: " << c.words.back();
  }
  // rmdir removes only an empty folder, so both files have to go first.
  std::remove((std::string(folder) + "/unit.state").c_str());
  std::remove(script.c_str());
  rmdir(folder);
}

// Every option that a program's --help names has its entry in the manual
// page and in the completion that this build wrote.
TEST(BuiltDocs, EveryOptionOfTheHelpIsInTheManualPageAndTheCompletion) {
  for (const char* program : {KQ_DOCUMENTED_PROGRAMS}) {
    const std::string help = Output(std::string(KQ_BIN_DIR "/") + program + " --help");
    ASSERT_FALSE(help.empty()) << program << " --help printed nothing";
    const std::string pagePath = std::string(KQ_DOCS_DIR "/man/") + program + ".1";
    const std::string page = ReadFile(pagePath);
    const std::string completionPath = std::string(KQ_DOCS_DIR "/completions/") + program;
    // A program without a completion file, or with an empty one, is still checked against its
    // manual page; just the completion check is skipped.
    const bool hasCompletion = !ReadFile(completionPath).empty();
    const std::string function = helpdocs::CompletionFunction(program);
    // The spaces at both ends let the first and last offers be found as whole words too: " --log "
    // does not match inside " --log-file ".
    const std::string offered =
        hasCompletion ? " " + Offered(completionPath, function, {program, ""}) + " " : std::string();
    const size_t options = page.find(".SH OPTIONS");
    ASSERT_NE(options, std::string::npos) << pagePath << " has no OPTIONS section";
    // The names come from the whole help text, usage and prose included, so an option that is
    // mentioned but has no entry line makes the test fail.
    for (const std::string& option : helpdocs::MentionedOptions(help)) {
      std::string inRoff;
      for (char c : option) inRoff += c == '-' ? std::string("\\-") : std::string(1, c);
      const std::string entry = ".TP\n\\fB" + inRoff + "\\fR";
      // An option either opens its entry or follows a comma, as --help does after -h. The closing
      // \fR rules out a longer name with the same beginning, and the search starts at OPTIONS so
      // that the synopsis cannot satisfy it.
      const bool inPage = page.find(entry, options) != std::string::npos ||
                          page.find(", \\fB" + inRoff + "\\fR", options) != std::string::npos;
      const std::string fix = "Give the option a line of its own in the help, \"  " + option +
                              "  what it does\"; the page and the completion are written from those lines "
                              "(packaging/README.md, \"Adding an option\").";
      EXPECT_TRUE(inPage) << program << " --help names " << option << ", but " << pagePath
                          << " has no entry for it. " << fix;
      if (!hasCompletion) continue;
      EXPECT_NE(offered.find(" " + option + " "), std::string::npos)
          << program << " --help names " << option << ", but " << completionPath << " does not offer it. " << fix;
    }
  }
}

// Every manual page of this build has its EXIT STATUS section, and no exit
// status is listed among the options: a help whose status list is not under
// a heading of its own would put it there.
TEST(BuiltDocs, EveryManualPageHasAnExitStatusSectionWithTheStatuses) {
  for (const char* program : {KQ_DOCUMENTED_PROGRAMS}) {
    SCOPED_TRACE(program);
    const std::string page = ReadFile(std::string(KQ_DOCS_DIR "/man/") + program + ".1");
    ASSERT_FALSE(page.empty());
    size_t exitStatus = page.find(".SH \"EXIT STATUS\"\n");
    // The heading is accepted with or without quotes; the writer tested above puts quotes around
    // it.
    if (exitStatus == std::string::npos) exitStatus = page.find(".SH EXIT STATUS\n");
    ASSERT_NE(exitStatus, std::string::npos) << "no EXIT STATUS section";
    const size_t options = page.find(".SH OPTIONS\n");
    ASSERT_NE(options, std::string::npos);
    // The leading newline limits the match to a heading at the start of a line, and .SS
    // subsections stay inside the range. If no section follows, the length exceeds the page and
    // substr stops at its end.
    const size_t optionsEnd = page.find("\n.SH ", options + 1);
    const std::string optionsText = page.substr(options, optionsEnd - options);
    for (const char* status : {".TP\n\\fB0\\fR", ".TP\n\\fB1\\fR", ".TP\n\\fB64\\fR", ".TP\n.B 0"}) {
      EXPECT_EQ(optionsText.find(status), std::string::npos) << "an exit status among the options: " << status;
    }
    const size_t sectionEnd = page.find("\n.SH ", exitStatus + 1);
    const std::string statuses = page.substr(exitStatus, sectionEnd - exitStatus);
    // Both 0 and 64 must be listed, each in either of two spellings: bold by font escape or by a
    // .B request.
    EXPECT_TRUE(statuses.find("\\fB0\\fR") != std::string::npos || statuses.find(".B 0\n") != std::string::npos)
        << statuses;
    EXPECT_TRUE(statuses.find("\\fB64\\fR") != std::string::npos || statuses.find(".B 64\n") != std::string::npos)
        << statuses;
  }
}

}  // namespace
