// Why a network port would not open, one sentence per cause, each naming
// the port.
#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "diagnosis/sentences.h"
#include "tests/diagnosis/diagnosis_test_util.h"

namespace {

std::string NetworkOpenReason(int error, const std::string& name) {
  return diagnosis::CauseSentence(diagnosis::Diagnose(diagtest::OpenFailed(error, name), {}));
}

TEST(NetworkNotes, EachCauseHasItsOwnSentenceNamingThePort) {
  struct Case {
    int error;
    const char* says;
  };
  const Case cases[] = {
      {ECONNREFUSED, "the connection was refused (is ser2net running on bench-3, serving port 4001?)"},
      {ENOENT, "the host name bench-3 is unknown"},
      {EHOSTUNREACH, "there is no route to bench-3"},
      {ENETUNREACH, "there is no route to bench-3"},
      {ETIMEDOUT, "no answer from bench-3 within 5 s"},
      {EPROTO, "does not speak RFC 2217"},
      {EBUSY, "is in use: its server is serving another client"},
      {EINVAL, "will not set the line to 230400 bit/s"},
      {ECONNRESET, "closed the connection"},
      {EIO, "cannot connect to rfc2217://bench-3:4001: "},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const std::string text = NetworkOpenReason(c.error, "rfc2217://bench-3:4001");
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("rfc2217://bench-3:4001"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), std::size(cases) - 1);  // no route: one sentence for both
}

// The name and the host come from the command line: a terminal never gets
// their control bytes.
TEST(NetworkNotes, TheNameAndTheHostAreShownEscaped) {
  const std::string text = NetworkOpenReason(ECONNREFUSED, "rfc2217://\x1b[2J:4001");
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_NE(text.find("\\x1b[2J"), std::string::npos) << text;
}

}  // namespace
