// The classification: what a run left -> the kind -> its stable word, with
// the facts each kind carries.
#include "diagnosis/diagnosis.h"

#include <cerrno>
#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "product/unit_variants.h"
#include "tests/diagnosis/diagnosis_test_util.h"

namespace {

using diagnosis::Kind;
using diagtest::OpenFailed;

// Feeds made-up run results to Diagnose and checks the kind, its word and the facts carried along.
// Failed opens come from OpenFailed, empty searches from NothingFound, and the ends of updates
// from LeftBy or a RunLeft filled by hand. Diagnose's second argument is what the system showed;
// it is left empty except in the test of a search that found no port, where it changes the kind.
const char kNet[] = "rfc2217://bench-3:4001";

TEST(Diagnosis, EachFailureHasItsKindAndWord) {
  struct Case {
    int error;
    const char* device;
    Kind kind;
    const char* word;
  };
  // The same error can mean different things for a local and a network port: ENOENT is no_device
  // for /dev/ttyUSB3 but host_unknown for kNet, and ETIMEDOUT is open_failed for COM7 but timeout
  // for kNet. ENXIO and EIO stand for errors without a kind of their own, which get the general
  // open_failed or connect_failed.
  const Case cases[] = {
      {ENOENT, "/dev/ttyUSB3", Kind::NoDevice, "no_device"},
      {EISDIR, "/dev", Kind::IsDirectory, "is_directory"},
      {ENOTTY, "/dev/null", Kind::NotATerminal, "not_a_terminal"},
      {EACCES, "/dev/ttyUSB0", Kind::Permission, "permission"},
      {EPERM, "/dev/ttyUSB0", Kind::Permission, "permission"},
      {EWOULDBLOCK, "/dev/ttyUSB0", Kind::InUse, "in_use"},  // the lock of another program (Linux)
      {EBUSY, "COM7", Kind::InUse, "in_use"},                // Windows says a held port so
      {EINVAL, "/dev/ttyUSB0", Kind::LineRefused, "line_refused"},
      {ENXIO, "/dev/ttyUSB0", Kind::OpenFailed, "open_failed"},
      {ETIMEDOUT, "COM7", Kind::OpenFailed, "open_failed"},  // a local driver's time-out
      {ECONNREFUSED, kNet, Kind::Refused, "refused"},
      {ENOENT, kNet, Kind::HostUnknown, "host_unknown"},
      {EHOSTUNREACH, kNet, Kind::NoRoute, "no_route"},
      {ENETUNREACH, kNet, Kind::NoRoute, "no_route"},
      {ETIMEDOUT, kNet, Kind::Timeout, "timeout"},
      {EPROTO, kNet, Kind::NotRfc2217, "not_rfc2217"},
      {EBUSY, kNet, Kind::InUse, "in_use"},
      {EINVAL, kNet, Kind::LineRefused, "line_refused"},
      {ECONNRESET, kNet, Kind::ConnectionClosed, "connection_closed"},
      {EIO, kNet, Kind::ConnectFailed, "connect_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.word);
    const diagnosis::Diagnosis d = diagnosis::Diagnose(OpenFailed(c.error, c.device), {});
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_STREQ(diagnosis::CauseWord(d.kind), c.word);
    EXPECT_TRUE(diagnosis::IsOpenFailure(d.kind));
    EXPECT_EQ(d.device, c.device);
    EXPECT_EQ(d.osError, c.error);
    // One side is made a std::string so that the text is compared; two char pointers would compare
    // addresses.
    EXPECT_EQ(d.network, c.device == std::string(kNet));
  }
  const diagnosis::Diagnosis net = diagnosis::Diagnose(OpenFailed(ECONNREFUSED, "rfc2217://[2001:db8::7]:4001"), {});
  // The brackets are taken off, and the colons inside them are not mistaken for the one before the
  // port.
  EXPECT_EQ(net.host, "2001:db8::7");
  EXPECT_EQ(net.port, 4001);
}

TEST(Diagnosis, NoPortFoundSaysWhatWasLookedForAndWhetherADriverIsMissing) {
  diagnosis::SystemFacts seen;
  const diagnosis::Diagnosis none = diagnosis::Diagnose(diagnosis::NothingFound({UnitFerro, UnitLumen}), seen);
  EXPECT_EQ(none.kind, Kind::NoUnit);
  EXPECT_STREQ(diagnosis::CauseWord(none.kind), "no_unit");
  // The units looked for keep the order in which they were given.
  ASSERT_EQ(none.lookedFor.size(), 2u);
  EXPECT_EQ(none.lookedFor[0].vid, UNIT_VID);
  EXPECT_EQ(none.lookedFor[0].pid, kVariantFerro.productId);
  EXPECT_STREQ(none.lookedFor[1].name, "KQ Lumen");
  // One unit's bridge without a port is enough to turn the same empty search from no_unit into
  // driver_not_bound.
  seen.census.unitBridgesWithoutPort = 1;
  const diagnosis::Diagnosis unbound = diagnosis::Diagnose(diagnosis::NothingFound({UnitLumen}), seen);
  EXPECT_EQ(unbound.kind, Kind::DriverNotBound);
  EXPECT_STREQ(diagnosis::CauseWord(unbound.kind), "driver_not_bound");
  EXPECT_FALSE(diagnosis::IsOpenFailure(unbound.kind));
  EXPECT_EQ(unbound.lookedFor.size(), 1u);
}

// The flash is left incomplete only by an end while it is erased or written;
// any other failure after the open is the log's alone.
TEST(Diagnosis, AnUpdateThatStoppedWritingTheFlashLeftItIncomplete) {
  struct Case {
    UpdateResult result;
    FailedLayer layer;
    UpdatePhase phase;
    Kind kind;
  };
  using R = UpdateResult;
  using L = FailedLayer;
  using P = UpdatePhase;
  // For a failed run the phase decides, not the layer: a Link failure leaves the flash incomplete
  // in Program but not in Check. Runs that did not fail get no kind.
  const Case cases[] = {
      {R::Failed, L::FlashCommand, P::Erase, Kind::FlashIncomplete},
      {R::Failed, L::Link, P::Program, Kind::FlashIncomplete},
      {R::Failed, L::FlashCommand, P::Verify, Kind::None},
      {R::Failed, L::Link, P::Check, Kind::None},
      {R::Verified, L::None, P::Verify, Kind::None},
      {R::ProgrammingOffered, L::None, P::Check, Kind::None},
  };
  for (const Case& c : cases) {
    UpdateOutcome outcome;
    outcome.result = c.result;
    outcome.layer = c.layer;
    UpdateProgress progress;
    progress.phase = c.phase;
    const diagnosis::Diagnosis d = diagnosis::Diagnose(diagnosis::LeftBy(outcome, progress), {});
    EXPECT_EQ(d.kind, c.kind) << static_cast<int>(c.phase);
    EXPECT_EQ(d.phase, c.phase);
  }
  // A run stopped by a signal is still running when it ends.
  diagnosis::RunLeft interrupted;
  interrupted.outcome.result = R::Running;
  interrupted.phase = P::Program;
  // Set by hand, since no LeftBy is called here; the kind must follow from it although the result
  // is not Failed.
  interrupted.flashIncomplete = true;
  interrupted.stop = diagnosis::Stop::Interrupted;
  const diagnosis::Diagnosis d = diagnosis::Diagnose(interrupted, {});
  EXPECT_EQ(d.kind, Kind::FlashIncomplete);
  EXPECT_STREQ(diagnosis::CauseWord(d.kind), "flash_incomplete");
  EXPECT_EQ(d.stop, diagnosis::Stop::Interrupted);
}

// Records keep the words: each kind's own, lower case, no blanks.
TEST(Diagnosis, TheWordsAreDistinctAndPlain) {
  std::set<std::string> words;
  // Relies on None standing just before the first real kind and FlashIncomplete being the last. A
  // kind added after FlashIncomplete would go unchecked until this bound is moved.
  for (int k = static_cast<int>(Kind::None) + 1; k <= static_cast<int>(Kind::FlashIncomplete); ++k) {
    const std::string word = diagnosis::CauseWord(static_cast<Kind>(k));
    ASSERT_FALSE(word.empty()) << k;
    for (char c : word) {
      // std::islower and std::isdigit are undefined for negative values, which a plain char can
      // hold.
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_TRUE(std::islower(u) || std::isdigit(u) || c == '_') << word;
    }
    // insert reports false for a word already in the set, so two kinds sharing a word fail here.
    EXPECT_TRUE(words.insert(word).second) << word;
  }
  EXPECT_STREQ(diagnosis::CauseWord(Kind::None), "");
}

}  // namespace
