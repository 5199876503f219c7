// The web server's first look at a request head, on any bytes, received in
// pieces as a connection receives them: the first piece after which the
// head is judged gives the verdict the whole bytes give; a head let through
// is whole, within its bound, asks for GET or HEAD of a plain path; a
// refusal carries one of the server's statuses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/serve/request_head.h"

namespace {

using kqcli::serve::HeadCheck;
using kqcli::serve::HeadVerdict;

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckVerdict(std::string_view bytes, const HeadCheck& check) {
  if (check.verdict == HeadVerdict::Refuse) {
    Require(check.status == 400 || check.status == 404 || check.status == 405 || check.status == 413 ||
            check.status == 431);
    return;
  }
  if (check.verdict == HeadVerdict::NeedMore) {
    Require(bytes.size() < kqcli::serve::kMaxHeadBytes);
    return;
  }
  Require(check.length >= 4 && check.length <= bytes.size() && check.length <= kqcli::serve::kMaxHeadBytes);
  const std::string_view head = bytes.substr(0, check.length);
  Require(head.substr(head.size() - 4) == "\r\n\r\n");
  Require(head.rfind("GET /", 0) == 0 || head.rfind("HEAD /", 0) == 0);
  const size_t from = head.find(' ') + 1;
  const std::string_view target = head.substr(from, head.find(' ', from) - from);
  Require(kqcli::serve::IsPlainPath(target.substr(0, target.find('?'))));
}

}  // namespace

// The first byte sets the size of the pieces; the rest is what the client sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const HeadCheck whole = kqcli::serve::CheckRequestHead(bytes);
  CheckVerdict(bytes, whole);
  for (size_t seen = piece; seen < bytes.size(); seen += piece) {
    const HeadCheck part = kqcli::serve::CheckRequestHead(bytes.substr(0, seen));
    if (part.verdict == HeadVerdict::NeedMore) continue;
    Require(part.verdict == whole.verdict && part.status == whole.status && part.length == whole.length);
    break;
  }
  return 0;
}
