/*
 * Judges an HTTP request head from the raw bytes received so far, and keeps nothing between calls.
 * CheckRequestHead finds the blank line, cuts the head into lines, and gives the first to
 * CheckRequestLine and the others to CheckHeaderLine. Those two answer 0 or an HTTP status, and
 * the first status other than 0 ends the walk, so the order of the checks decides which status a
 * client sees. After NeedMore a caller passes the whole buffer again, as no position is
 * remembered.
 */
#include "cli/serve/request_head.h"

#include <algorithm>
#include <cctype>

namespace kqcli::serve {
namespace {

constexpr std::string_view kEnd = "\r\n\r\n";

// RFC 9110's token characters.
bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                     std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(c); });
}

bool IsVisible(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
  // unsigned, they fail the second.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

HeadCheck Refuse(int status) { return {HeadVerdict::Refuse, status, 0}; }

// "METHOD SP TARGET SP HTTP/1.x": 0 when it will do, else the status.
int CheckRequestLine(std::string_view line) {
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  // Both spaces must be there; a third one lands in version, which then matches neither text and
  // gives 400.
  if (second == std::string_view::npos) return 400;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!IsToken(method) || !IsVisible(target) || (version != "HTTP/1.1" && version != "HTTP/1.0")) return 400;
  // Methods are case-sensitive: "get" is a well-formed token, yet it gets 405.
  if (method != "GET" && method != "HEAD") return 405;
  if (target.front() != '/') return 400;
  // The query is cut off first, so '%' may stand after the '?': "/a?x=%20" is judged as "/a".
  return IsPlainPath(target.substr(0, target.find('?'))) ? 0 : 404;
}

// One "name: value" line: 0 when it will do, else the status.
int CheckHeaderLine(std::string_view line) {
  const size_t colon = line.find(':');
  // A space is no token character, so one before the colon, or a folded line that begins with one,
  // gives 400.
  if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return 400;
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = Trimmed(line.substr(colon + 1));
  const bool controls = std::any_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
  if (controls) return 400;
  if (SameWord(name, "Transfer-Encoding")) return 413;  // a body follows
  if (SameWord(name, "Content-Length")) {
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return 400;
    }
    // Only zeros pass: "0" and "000" mean no body, "10" gives 413. The digits are never converted,
    // so a long number cannot overflow.
    if (value.find_first_not_of('0') != std::string_view::npos) return 413;
  }
  return 0;
}

}  // namespace

bool IsPlainPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.find_first_of("%\\") != std::string_view::npos) return false;
  // The root's only segment is empty, which the loop below would refuse.
  if (path == "/") return true;
  // start may equal the size, so that the empty segment after a trailing slash is seen: "/a/" is
  // refused.
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

HeadCheck CheckRequestHead(std::string_view bytes) {
  const std::string_view window = bytes.substr(0, std::min(bytes.size(), kMaxHeadBytes));
  const size_t end = window.find(kEnd);
  if (end == std::string_view::npos) {
    // The blank line must itself fit in the window: one that ends at byte 8193 gives 431.
    return bytes.size() >= kMaxHeadBytes ? Refuse(431) : HeadCheck{};
  }
  const std::string_view head = window.substr(0, end + 2);  // each line with its CR LF
  size_t start = 0;
  for (bool first = true; start < head.size(); first = false) {
    // The head ends in CR LF, so a line end is always found here.
    const size_t lineEnd = head.find("\r\n", start);
    const std::string_view line = head.substr(start, lineEnd - start);
    // A bare CR or LF, or a NUL, inside a line is no line of HTTP.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return Refuse(400);
    const int status = first ? CheckRequestLine(line) : CheckHeaderLine(line);
    if (status != 0) return Refuse(status);
    start = lineEnd + 2;
  }
  return {HeadVerdict::Pass, 0, end + kEnd.size()};
}

}  // namespace kqcli::serve
