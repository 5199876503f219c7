#include "cli/prompt.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace kqcli {
namespace {

std::atomic<bool> promptOpen{false};

// Longer answers are read to their end but not kept: none of them is a yes.
constexpr size_t kLongestAnswer = 16;

// Reads one line; true when a line feed ended it (not the end of input).
bool ReadAnswer(std::string& answer) {
  for (;;) {
    char c = 0;
    const long n = platform::SystemRead(platform::kStandardInput, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (answer.size() <= kLongestAnswer) answer += c;
  }
}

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
  const bool lineEnded = ReadAnswer(answer);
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
