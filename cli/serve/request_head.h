#pragma once
// The first look at a request, before the web library parses it: the head
// (request line and header lines up to the blank line) must end within
// kMaxHeadBytes, ask for GET or HEAD, carry no body, and name a path that
// can only be one of the server's own routes. What fails is refused here,
// with its status, and the connection closes; nothing of it reaches a route.
// The rules are the server's own, kept narrow: the library's parser has a
// limit per line but none for the whole head.
#include <cstddef>
#include <string_view>

namespace kqcli::serve {

inline constexpr size_t kMaxHeadBytes = 8192;

enum class HeadVerdict {
  NeedMore,  // no blank line yet, and room for more
  Pass,      // a whole head the library may parse
  Refuse,    // answer status and close
};

struct HeadCheck {
  HeadVerdict verdict = HeadVerdict::NeedMore;
  int status = 0;     // with Refuse: 400, 404, 405, 413 or 431
  size_t length = 0;  // with Pass: the head's bytes, its blank line included
};

// Judges the bytes received so far on a connection (what follows the head
// is left alone). Decided once the head is whole, or once kMaxHeadBytes came
// without its end (431).
HeadCheck CheckRequestHead(std::string_view bytes);

// Whether a request target's path (before any '?') can name a route: it
// begins with '/', and holds no '%' (nothing is decoded: an encoded slash or
// dot is never a path), no backslash, no empty, "." or ".." segment.
bool IsPlainPath(std::string_view path);

}  // namespace kqcli::serve
