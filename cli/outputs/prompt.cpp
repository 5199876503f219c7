#include "cli/outputs/prompt.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace kqcli {
namespace {

std::atomic<bool> promptOpen{false};

// Longer answers are read to their end but not kept: none of them is a yes.
constexpr size_t kLongestAnswer = 16;

}  // namespace

bool IsYes(const std::string& answer) {
  size_t first = 0;
  size_t last = answer.size();
  while (first < last && std::isspace(static_cast<unsigned char>(answer[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(answer[last - 1]))) --last;
  std::string word = answer.substr(first, last - first);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "y" || word == "yes";
}

bool PromptOpen() { return promptOpen.load(); }

bool AskToProgram(ConsolePane& log) {
  // On a terminal the prompt must not stand at the end of the last log line.
  if (platform::IsTerminal(log.Fd())) log.EndLine();
  std::fputs("Continue? [y/N] ", stderr);
  std::fflush(stderr);
  promptOpen = true;
  std::string answer;
  bool lineEnded = false;
  platform::ReadLine(platform::kStandardInput, answer, kLongestAnswer + 1, &lineEnded);
  promptOpen = false;
  if (!lineEnded) {
    // Ctrl-D: the terminal did not move to a new line.
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return false;
  }
  return IsYes(answer);
}

}  // namespace kqcli
