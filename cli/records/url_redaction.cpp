#include "cli/records/url_redaction.h"

#include <algorithm>
#include <cctype>

namespace kqcli {
namespace {

constexpr const char* kMask = "***";

bool StartsWithNoCase(const std::string& text, size_t at, const std::string& word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
  }
  return true;
}

// postgresql://user:secret@host/db?password=secret&sslmode=require
std::string RedactUri(const std::string& uri) {
  std::string text = uri;
  const size_t start = text.find("://") + 3;
  const size_t authorityEnd = text.find_first_of("/?", start);
  const size_t at = text.rfind('@', authorityEnd == std::string::npos ? text.size() : authorityEnd);
  if (at != std::string::npos && at >= start) {
    const size_t colon = text.find(':', start);
    if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, kMask);
  }
  for (size_t query = text.find('?'); query != std::string::npos; query = text.find('&', query + 1)) {
    if (!StartsWithNoCase(text, query + 1, "password=")) continue;
    const size_t value = query + 1 + 9;
    const size_t end = text.find('&', value);
    text.replace(value, (end == std::string::npos ? text.size() : end) - value, kMask);
  }
  return text;
}

// host=db password='it''s secret' user=line
std::string RedactKeywords(const std::string& conninfo) {
  std::string text;
  size_t at = 0;
  while (at < conninfo.size()) {
    const size_t key = conninfo.find_first_not_of(" \t\n", at);
    if (key == std::string::npos) {
      text += conninfo.substr(at);
      break;
    }
    text += conninfo.substr(at, key - at);
    size_t equals = conninfo.find('=', key);
    if (equals == std::string::npos) {
      text += conninfo.substr(key);
      break;
    }
    std::string name = conninfo.substr(key, equals - key);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    size_t value = conninfo.find_first_not_of(" \t\n", equals + 1);
    if (value == std::string::npos) value = conninfo.size();
    // The value ends at a blank, or at its closing quote (\' and '' inside).
    size_t end = value;
    if (end < conninfo.size() && conninfo[end] == '\'') {
      for (++end; end < conninfo.size() && conninfo[end] != '\''; ++end) {
        if (conninfo[end] == '\\') ++end;
      }
      if (end < conninfo.size()) ++end;
    } else {
      while (end < conninfo.size() && !std::isspace(static_cast<unsigned char>(conninfo[end]))) {
        if (conninfo[end] == '\\') ++end;
        ++end;
      }
    }
    end = std::min(end, conninfo.size());
    text += conninfo.substr(key, value - key);
    text += name == "password" ? std::string(kMask) : conninfo.substr(value, end - value);
    at = end;
  }
  return text;
}

}  // namespace

std::string RedactedUrl(const std::string& url) {
  if (StartsWithNoCase(url, 0, "postgresql://") || StartsWithNoCase(url, 0, "postgres://")) return RedactUri(url);
  return RedactKeywords(url);
}

}  // namespace kqcli
