/*
 * Names a saved log by its time and turns its CR LF pairs into line feeds.
 */
#include "app/core/log_file.h"

#include <cstdio>

std::string LogFileName(const std::tm& when) {
  char name[64];
  // tm_year 124 and tm_mon 2 give 2024-03.
  std::snprintf(name, sizeof name, "kq-flash-log-%04d-%02d-%02d-%02d%02d%02d.txt", (when.tm_year + 1900) % 10000,
                (when.tm_mon + 1) % 100, when.tm_mday % 100, when.tm_hour % 100, when.tm_min % 100,
                when.tm_sec % 100);
  return name;
}

std::string WithLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR without a following LF is kept, even at the end.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}
