// Writes a program's manual page or its bash completion from the text its
// --help printed, so that neither can fall behind the program's options.
//
// Usage: gen_help_docs man HELP_FILE FRAME_FILE OUTPUT
//        gen_help_docs completion HELP_FILE OUTPUT
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/bash_completion.h"
#include "tools/help_text.h"
#include "tools/man_page.h"

namespace {

bool ReadFile(const char* path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  return true;
}

// Written beside the output and renamed over it, so that a failed run leaves
// no half file for the next build to take as done.
bool WriteFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file || !(file << text) || !file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "gen_help_docs: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool man = argc == 5 && std::strcmp(argv[1], "man") == 0;
  const bool completion = argc == 4 && std::strcmp(argv[1], "completion") == 0;
  if (!man && !completion) {
    return Fail("usage: gen_help_docs man HELP_FILE FRAME_FILE OUTPUT | completion HELP_FILE OUTPUT");
  }
  std::string helpText, error;
  if (!ReadFile(argv[2], helpText)) return Fail(std::string("cannot read ") + argv[2]);
  helpdocs::HelpText help;
  if (!helpdocs::ParseHelp(helpText, help, error)) return Fail(std::string(argv[2]) + ", " + error);
  std::string output;
  if (man) {
    std::string frame;
    if (!ReadFile(argv[3], frame)) return Fail(std::string("cannot read ") + argv[3]);
    if (!helpdocs::WriteManPage(frame, help, output, error)) return Fail(std::string(argv[3]) + ": " + error);
  } else {
    output = helpdocs::WriteBashCompletion(help);
  }
  const char* path = argv[argc - 1];
  if (!WriteFile(path, output)) return Fail(std::string("cannot write ") + path);
  return 0;
}
