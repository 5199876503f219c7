// Reads command lines of kq-flash-cli from standard input, one a line with
// its arguments separated by tabs, and answers each with "ok" or the usage
// error the program would give, on a line of its own. Exit 1 when any
// line was refused.
#include <iostream>
#include <string>
#include <vector>

#include "cli/plan/command_line.h"

namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  if (line.empty()) return words;
  size_t start = 0;
  for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
    words.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  words.push_back(line.substr(start));
  return words;
}

}  // namespace

int main() {
  bool allParse = true;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> words = Split(line);
    std::vector<const char*> argv{"kq-flash-cli"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    kqcli::Options options;
    std::string error;
    if (kqcli::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) {
      std::cout << "ok\n";
    } else {
      std::cout << error << '\n';
      allParse = false;
    }
  }
  return allParse ? 0 : 1;
}
