#pragma once
// Why a network port (rfc2217://HOST:PORT) would not open, in plain words
// for standard error: refused, host unknown, no route, no answer, not an
// RFC 2217 server, in use, a line the server will not set. The name and the
// host come from the command line and are shown escaped.
#include <string>

namespace kqcli {

// The sentence for the open's error number, without the program's prefix
// and line feed.
std::string NetworkOpenReason(int error, const std::string& name);

}  // namespace kqcli
