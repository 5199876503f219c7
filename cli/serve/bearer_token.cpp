#include "cli/serve/bearer_token.h"

#include <cctype>

namespace kqcli::serve {

bool CarriesToken(std::string_view authorization, const std::string& token) {
  constexpr std::string_view kScheme = "bearer ";
  if (token.empty() || authorization.size() < kScheme.size()) return false;
  unsigned difference = 0;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    difference |= static_cast<unsigned>(std::tolower(static_cast<unsigned char>(authorization[i])) ^ kScheme[i]);
  }
  const std::string_view given = authorization.substr(kScheme.size());
  // Every byte of the token is looked at, whatever was given.
  difference |= static_cast<unsigned>(given.size() != token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    const unsigned char theirs = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned>(theirs ^ static_cast<unsigned char>(token[i]));
  }
  return difference == 0;
}

}  // namespace kqcli::serve
