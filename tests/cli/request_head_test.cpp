// The first look at a request's head: what passes to the web library, what
// is refused with which status, and that nothing is decided before the
// head is whole (or too long).
#include "cli/serve/request_head.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using kqcli::serve::CheckRequestHead;
using kqcli::serve::HeadVerdict;
using kqcli::serve::kMaxHeadBytes;

std::string Head(const std::string& requestLine, const std::string& headers = "Host: station\r\n") {
  return requestLine + "\r\n" + headers + "\r\n";
}

TEST(RequestHead, PassesOrRefusesWithTheRightStatus) {
  struct Case {
    std::string bytes;
    int status;  // 0: passes
  };
  const Case cases[] = {
      {Head("GET / HTTP/1.1"), 0},
      {Head("HEAD /api/v1/units HTTP/1.1"), 0},
      {Head("GET /api/v1/runs?limit=5 HTTP/1.0"), 0},
      {Head("GET /api/v1/events HTTP/1.1", "Host: x\r\nAuthorization: Bearer abc\r\nAccept: text/event-stream\r\n"), 0},
      {Head("GET / HTTP/1.1", "Content-Length: 0\r\n"), 0},
      {Head("GET / HTTP/1.1", "X-Empty:\r\n"), 0},
      // methods: anything but GET and HEAD
      {Head("POST /api/v1/units HTTP/1.1", "Content-Length: 3\r\n"), 405},
      {Head("DELETE / HTTP/1.1"), 405},
      {Head("FOO / HTTP/1.1"), 405},
      {Head("get / HTTP/1.1"), 405},
      // a body
      {Head("GET / HTTP/1.1", "Content-Length: 5\r\n"), 413},
      {Head("GET / HTTP/1.1", "content-length: 0010\r\n"), 413},
      {Head("GET / HTTP/1.1", "Transfer-Encoding: chunked\r\n"), 413},
      {Head("GET / HTTP/1.1", "Content-Length: -1\r\n"), 400},
      // paths that could only lead to a file
      {Head("GET /../etc/passwd HTTP/1.1"), 404},
      {Head("GET /api/v1/../../x HTTP/1.1"), 404},
      {Head("GET /api%2Fv1/units HTTP/1.1"), 404},
      {Head("GET /%2e%2e/etc/passwd HTTP/1.1"), 404},
      {Head("GET /%2E%2E%5Cwin.ini HTTP/1.1"), 404},
      {Head("GET /page.js\\..\\x HTTP/1.1"), 404},
      {Head("GET //etc/passwd HTTP/1.1"), 404},
      {Head("GET /./page.js HTTP/1.1"), 404},
      {Head("GET /api/ HTTP/1.1"), 404},
      // not HTTP
      {Head("GET http://elsewhere/ HTTP/1.1"), 400},
      {Head("GET * HTTP/1.1"), 400},
      {Head("GET / HTTP/2.0"), 400},
      {Head("GET /  HTTP/1.1"), 400},
      {Head("GET / HTTP/1.1 extra"), 400},
      {Head("GET /"), 400},
      {Head(""), 400},
      {Head("GET / HTTP/1.1", " folded: line\r\n"), 400},
      {Head("GET / HTTP/1.1", "No colon here\r\n"), 400},
      {Head("GET / HTTP/1.1", "Bad Name: x\r\n"), 400},
      {Head("GET / HTTP/1.1", "X: a\nb\r\n"), 400},
      {Head("GET / HTTP/1.1", std::string("X: a\0b\r\n", 8)), 400},
      {Head("GET / HTTP/1.1", "X: \x1b[31m\r\n"), 400},
      {Head("GET /\x7f HTTP/1.1"), 400},
      // too long
      {Head("GET / HTTP/1.1", "X: " + std::string(kMaxHeadBytes, 'a') + "\r\n"), 431},
      {Head("GET /" + std::string(kMaxHeadBytes, 'a') + " HTTP/1.1"), 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes.substr(0, 80)));
    const auto check = CheckRequestHead(c.bytes);
    if (c.status == 0) {
      EXPECT_EQ(check.verdict, HeadVerdict::Pass);
      EXPECT_EQ(check.length, c.bytes.size());
    } else {
      EXPECT_EQ(check.verdict, HeadVerdict::Refuse);
      EXPECT_EQ(check.status, c.status);
    }
  }
}

// Nothing is decided on part of a head: every cut of a whole one waits for
// more, and what follows a head (a pipelined request) is left alone.
TEST(RequestHead, WaitsForTheWholeHeadAndStopsAtItsEnd) {
  const std::string head = Head("POST /x HTTP/1.1", "Host: a\r\nContent-Length: 4\r\n");
  for (size_t cut = 0; cut < head.size(); ++cut) {
    EXPECT_EQ(CheckRequestHead(head.substr(0, cut)).verdict, HeadVerdict::NeedMore) << cut;
  }
  EXPECT_EQ(CheckRequestHead(head).status, 405);
  const std::string two = Head("GET /healthz HTTP/1.1") + Head("GET /metrics HTTP/1.1");
  const auto first = CheckRequestHead(two);
  EXPECT_EQ(first.verdict, HeadVerdict::Pass);
  EXPECT_EQ(first.length, Head("GET /healthz HTTP/1.1").size());
  // Up to the limit a head may still come whole; at it, it is too long.
  EXPECT_EQ(CheckRequestHead(std::string(kMaxHeadBytes - 1, 'a')).verdict, HeadVerdict::NeedMore);
  EXPECT_EQ(CheckRequestHead(std::string(kMaxHeadBytes, 'a')).status, 431);
  const std::string filler = "X: " + std::string(kMaxHeadBytes - 23, 'a') + "\r\n";
  const std::string exact = Head("GET / HTTP/1.1", filler);
  ASSERT_EQ(exact.size(), kMaxHeadBytes);
  EXPECT_EQ(CheckRequestHead(exact).verdict, HeadVerdict::Pass);
  EXPECT_EQ(CheckRequestHead(Head("GET / HTTP/1.1", "Y" + filler)).status, 431);
}

}  // namespace
