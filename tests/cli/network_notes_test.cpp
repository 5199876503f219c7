// Why a network port would not open, one sentence per cause, each naming
// the port; reached through the open failure note like a local port's.
#include "cli/network_notes.h"

#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cli/run_notes.h"

namespace {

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
    const std::string text = kqcli::NetworkOpenReason(c.error, "rfc2217://bench-3:4001");
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("rfc2217://bench-3:4001"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), std::size(cases) - 1);  // no route: one sentence for both

  UpdateOutcome outcome;
  outcome.result = UpdateResult::Failed;
  outcome.layer = FailedLayer::SerialOpen;
  outcome.osError = EBUSY;
  outcome.device = "rfc2217://[::1]:7";
  EXPECT_EQ(kqcli::OpenFailureNote(outcome),
            "kq-flash-cli: rfc2217://[::1]:7 is in use: its server is serving another client\n");
}

}  // namespace
