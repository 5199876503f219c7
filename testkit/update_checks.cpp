/*
 * Judges a finished command-line run by its log, its exit code and the simulated unit's state
 * file. The log helpers split the text with Lines and look mostly at its end, past blank lines.
 * CheckUpdateEnd joins them: exit 0 needs the closing line and flash equal to the carried image,
 * exit 1 an error at the end. It returns the first mismatch as text.
 */
#include "testkit/update_checks.h"

#include "images/images.h"
#include "sim/state_file.h"

namespace kqtest {
namespace {

// Only spaces count: an empty line is blank, one holding a tab or CR is not.
bool Blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

}  // namespace

const char kEndLine[] = "--------------------------- End ---------------------------------";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // A final newline adds no line: "a\nb\n" gives two, while "a\n\nb" keeps the empty one
    // between.
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string LastNonBlank(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!Blank(*it)) return *it;
  }
  return "";
}

bool ErrorLast(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  auto it = lines.rbegin();
  while (it != lines.rend() && Blank(*it)) ++it;
  if (it == lines.rend()) return false;
  if (it->rfind("*** Error", 0) == 0) return true;
  while (it != lines.rend() && it->rfind("  > ", 0) == 0) ++it;
  // With the step's detail lines skipped, the line above them must say ERROR; a log of nothing but
  // details fails.
  return it != lines.rend() && it->find("ERROR") != std::string::npos;
}

std::string Where(const std::string& out) {
  const std::vector<std::string> lines = Lines(out);
  std::string step;
  for (const std::string& line : lines) {
    if (line.rfind("--STEP", 0) == 0) step = line;
  }
  std::string tail;
  int shown = 0;
  for (auto it = lines.rbegin(); it != lines.rend() && shown < 2; ++it) {
    if (Blank(*it)) continue;
    // The loop runs backwards, so putting each line in front restores the log's order.
    tail = "'" + *it + "' " + tail;
    ++shown;
  }
  return "'" + step + "' ... " + tail;
}

std::string Tail(const std::string& text, size_t count) {
  const std::vector<std::string> lines = Lines(text);
  std::string tail;
  // Five lines with count 2 start at index 3; the comparison keeps the unsigned subtraction from
  // wrapping on shorter texts.
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    tail += "\n       " + lines[i];
  }
  return tail;
}

// Writes *why only when it returns false; why must not be null.
bool FlashHoldsTheImage(const std::string& statePath, std::string* why, const UnitVariant& variant) {
  kqsim::UnitStore store;
  bool missing = false;
  std::string error;
  if (!kqsim::LoadStateFile(statePath, &store, &missing, &error) || missing) {
    *why = "state file: " + (missing ? std::string("missing") : error);
    return false;
  }
  const uint32_t* image = CarriedImage(variant);
  for (uint32_t i = 0; i < kImageWords; ++i) {
    if (store.flash[i] != image[i]) {
      *why = "flash word " + std::to_string(i) + " differs from the image";
      return false;
    }
  }
  return true;
}

std::string CheckUpdateEnd(const CliRun& run, const std::string& statePath) {
  std::string why;
  if (run.exitCode == 0) {
    if (LastNonBlank(run.out) != kEndLine) return "exit 0 without the End line last: " + Where(run.out);
    if (!FlashHoldsTheImage(statePath, &why)) return "exit 0 but " + why;
    return "";
  }
  if (run.exitCode != 1) return "exit " + std::to_string(run.exitCode) + ", not 0 or 1: " + run.err;
  if (!ErrorLast(run.out)) return "exit 1 without an error line last: " + Where(run.out);
  return "";
}

}  // namespace kqtest
