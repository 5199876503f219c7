// The sentence of each diagnosis, as standard error gives it: the device
// and the reason, what was looked for, what a stopped update left.
#include "diagnosis/sentences.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "product/unit_variants.h"
#include "tests/diagnosis/diagnosis_test_util.h"

namespace {

using diagtest::OpenFailed;

// Compares the sentences built from a diagnosis with their expected text, mostly word for word, so
// a change of wording has to be made here too. The tests build a RunLeft, pass it through Diagnose
// with the system facts that matter, and hand the result to CauseSentence. This helper does so for
// a port that would not open; without a third argument the facts are empty.
std::string Sentence(int error, const std::string& device, const diagnosis::SystemFacts& seen = {}) {
  return diagnosis::CauseSentence(diagnosis::Diagnose(OpenFailed(error, device), seen));
}

TEST(Sentences, ALocalPortNamesTheDeviceAndTheReason) {
  struct Case {
    int error;
    const char* says;
  };
  // With no facts given, the in-use sentence says that the holder cannot be seen. ENXIO has no
  // sentence of its own and ends in the system's error text.
  const Case cases[] = {
      {ENOENT, "cannot open /dev/ttyUSB3: there is no such device (is the unit plugged in, and the name right?)"},
      {EISDIR, "cannot open /dev/ttyUSB3: it is a directory, not a serial device"},
      {ENOTTY, "cannot use /dev/ttyUSB3: it is not a serial device (not a terminal)"},
      {EWOULDBLOCK, "/dev/ttyUSB3 is in use by another program (which one cannot be seen without root rights)"},
      {EINVAL, "cannot use /dev/ttyUSB3: it will not take the line 230400 bit/s, 8 data bits, no parity, one stop bit"},
      {ENXIO, "cannot open /dev/ttyUSB3: No such device or address"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sentence(c.error, "/dev/ttyUSB3"), c.says);
  // A busy port names those that hold it where they can be seen.
  diagnosis::SystemFacts seen;
  // The holders are named in the order given, not sorted by pid: 4242 comes before 77.
  seen.holders = {{4242, "minicom"}, {77, "screen"}};
  EXPECT_EQ(Sentence(EBUSY, "/dev/ttyUSB3", seen),
            "/dev/ttyUSB3 is in use by another program: minicom (pid 4242), screen (pid 77)");
}

TEST(Sentences, NoPortFoundSaysWhatWasLookedForAndWhatIsAttached) {
  diagnosis::SystemFacts seen;
  seen.census.otherBridges = 2;
  EXPECT_EQ(diagnosis::CauseSentence(diagnosis::Diagnose(diagnosis::NothingFound({UnitFerro, UnitLumen}), seen)),
            "no KQ unit found: no USB device with the identifiers 1a4b:0005 (KQ Ferro) or 1a4b:0006 (KQ Lumen) "
            "offers a serial port; USB serial bridges of other kinds attached: 2");
  // The two other bridges are still counted in these facts, but the unbound driver takes over the
  // sentence and they go unmentioned.
  seen.census.unitBridgesWithoutPort = 1;
  const diagnosis::Diagnosis unbound = diagnosis::Diagnose(diagnosis::NothingFound({UnitLumen}), seen);
  EXPECT_EQ(diagnosis::CauseSentence(unbound),
            "a unit's bridge is attached, but without a serial port: its driver is not bound (see the kernel's "
            "messages, dmesg)");
  // NoUnitSentence still tells what was looked for, even when the diagnosis is of another kind.
  EXPECT_NE(diagnosis::NoUnitSentence(unbound).find("1a4b:0006 (KQ Lumen) offers"), std::string::npos);
}

TEST(Sentences, AnIncompleteFlashSaysHowTheRunStopped) {
  struct Case {
    diagnosis::Stop stop;
    UpdatePhase phase;
    const char* begins;
  };
  const Case cases[] = {
      {diagnosis::Stop::Failed, UpdatePhase::Erase, "the update failed while the unit's flash was being erased"},
      {diagnosis::Stop::Interrupted, UpdatePhase::Program, "interrupted while the unit's flash was being programmed"},
      {diagnosis::Stop::Unplugged, UpdatePhase::Program, "unplugged while the unit's flash was being programmed"},
  };
  for (const Case& c : cases) {
    diagnosis::RunLeft left;
    // The outcome stays at its defaults: the phase, the flag and the stop are enough for the
    // sentence.
    left.phase = c.phase;
    left.flashIncomplete = true;
    left.stop = c.stop;
    EXPECT_EQ(diagnosis::CauseSentence(diagnosis::Diagnose(left, {})),
              std::string(c.begins) +
                  ": the flash is now incomplete, and the unit will not start from it after a power cycle");
  }
  // A diagnosis that found nothing gives an empty text, not a general sentence.
  EXPECT_EQ(diagnosis::CauseSentence(diagnosis::Diagnosis{}), "");
}

}  // namespace
