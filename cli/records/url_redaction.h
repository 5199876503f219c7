#pragma once
// A database's connection string or URI as it may be shown: the password
// (in a URI's user part, or a password setting) replaced by "***", so that
// no message, log or event ever carries it.
#include <string>

namespace kqcli {

std::string RedactedUrl(const std::string& url);

}  // namespace kqcli
