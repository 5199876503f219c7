// What standard error adds to the log: the texts built from a unit's end.
#include "cli/outputs/notes.h"

#include "cli/job/unit_cause.h"
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "product/unit_variants.h"
#include "product/variant_choice.h"

namespace {

UpdateOutcome OpenFailed(int error, const std::string& device) {
  UpdateOutcome outcome;
  outcome.result = UpdateResult::Failed;
  outcome.layer = FailedLayer::SerialOpen;
  outcome.osError = error;
  outcome.device = device;
  return outcome;
}

TEST(RunNotes, OpenFailuresNameTheDeviceAndTheReason) {
  EXPECT_EQ(kqcli::OpenFailureNote(OpenFailed(ENXIO, "/dev/ttyUSB0")),
            "kq-flash-cli: cannot open /dev/ttyUSB0: No such device or address\n");
  // No unit's bridge has this node: the udev rule would not help.
  EXPECT_EQ(kqcli::OpenFailureNote(OpenFailed(EACCES, "/dev/ttyNOPE")),
            "kq-flash-cli: no permission to open /dev/ttyNOPE: this user may not open it; check the device's "
            "owner, group and mode\n");
  // Nobody holds a node that is not there; the note says it could not see who.
  EXPECT_EQ(kqcli::OpenFailureNote(OpenFailed(EBUSY, "/dev/ttyNOPE")),
            "kq-flash-cli: /dev/ttyNOPE is in use by another program (which one cannot be seen "
            "without root rights)\n");
  // Only a port that was found and would not open has a note of this kind.
  EXPECT_EQ(kqcli::OpenFailureNote(OpenFailed(0, "")), "");
  UpdateOutcome link = OpenFailed(EIO, "/dev/ttyUSB0");
  link.layer = FailedLayer::Link;
  EXPECT_EQ(kqcli::OpenFailureNote(link), "");
  EXPECT_FALSE(kqcli::FoundNoUnit(link));
  EXPECT_TRUE(kqcli::FoundNoUnit(OpenFailed(0, "")));
  EXPECT_FALSE(kqcli::FoundNoUnit(OpenFailed(ENOENT, "/dev/ttyUSB3")));
}

// A network port's note is its sentence behind the program's name, as a
// local port's is.
TEST(RunNotes, NetworkOpenFailuresAreNotedLikeLocalOnes) {
  UpdateOutcome outcome;
  outcome.result = UpdateResult::Failed;
  outcome.layer = FailedLayer::SerialOpen;
  outcome.osError = EBUSY;
  outcome.device = "rfc2217://[::1]:7";
  EXPECT_EQ(kqcli::OpenFailureNote(outcome),
            "kq-flash-cli: rfc2217://[::1]:7 is in use: its server is serving another client\n");
}

TEST(RunNotes, NoUnitSaysWhatWasLookedForAndWhatIsThere) {
  BridgeCensus census;
  census.otherBridges = 2;
  EXPECT_EQ(kqcli::NoUnitNote({UnitFerro, UnitLumen}, census),
            "kq-flash-cli: no KQ unit found: no USB device with the identifiers 1a4b:0005 (KQ "
            "Ferro) or 1a4b:0006 (KQ Lumen) offers a serial port; USB serial bridges of other "
            "kinds attached: 2\n"
            "kq-flash-cli: check that the unit is switched on and its USB cable is plugged in; a "
            "unit on another serial device is named with --variant and --port\n");
  census.unitBridgesWithoutPort = 1;
  const std::string lumen = kqcli::NoUnitNote({UnitLumen}, census);
  EXPECT_NE(lumen.find("identifiers 1a4b:0006 (KQ Lumen) offers"), std::string::npos) << lumen;
  EXPECT_NE(lumen.find("without a serial port: its driver is not bound"), std::string::npos) << lumen;
}

// A failure or an interruption while the flash was being erased or written
// says that the flash is incomplete and names the command that finishes it.
TEST(RunNotes, IncompleteFlashSaysHowToFinish) {
  const std::string command = "kq-flash-cli --variant lumen --port '/dev/serial/by-id/usb-KQ unit; rm -rf ~' --yes";
  const std::string rest =
      ": the flash is now incomplete, and the unit will not start from it after a power cycle. Keep the "
      "unit powered and finish the update with:\n    " + command + "\n";
  struct Case {
    bool interrupted;
    UpdatePhase phase;
    std::string note;
  };
  const Case cases[] = {
      {true, UpdatePhase::Program, "kq-flash-cli: interrupted while the unit's flash was being programmed" + rest},
      {true, UpdatePhase::Erase, "kq-flash-cli: interrupted while the unit's flash was being erased" + rest},
      {false, UpdatePhase::Program, "kq-flash-cli: the update failed while the unit's flash was being programmed" + rest},
      {false, UpdatePhase::Erase, "kq-flash-cli: the update failed while the unit's flash was being erased" + rest},
  };
  for (const Case& c : cases) {
    kqcli::UnitEnd end;
    end.interrupted = c.interrupted;
    end.phase = c.phase;
    end.flashIncomplete = true;
    end.finishCommand = command;
    EXPECT_EQ(kqcli::IncompleteFlashNote(end), c.note);
    if (!c.interrupted) {
      kqcli::DiagnoseEnd(end, VariantChoice::Either(), false);
      EXPECT_EQ(kqcli::EndNote(end), c.note);
    }
    end.flashIncomplete = false;  // before the erase, or after the programming, the flash is whole
    EXPECT_EQ(kqcli::IncompleteFlashNote(end), "");
  }
  // A command with bytes a terminal acts on is shown escaped.
  kqcli::UnitEnd odd;
  odd.flashIncomplete = true;
  odd.phase = UpdatePhase::Program;
  odd.finishCommand = "kq-flash-cli --serial 'A\x1b[2J' --yes";
  EXPECT_NE(kqcli::IncompleteFlashNote(odd).find("--serial 'A\\x1b[2J' --yes\n"), std::string::npos)
      << kqcli::IncompleteFlashNote(odd);
  // The end of a run that could not open its port says why, and only that.
  kqcli::UnitEnd openFailed;
  openFailed.outcome = OpenFailed(ENOENT, "/dev/ttyUSB7");
  kqcli::DiagnoseEnd(openFailed, VariantChoice::Either(), true);
  EXPECT_EQ(kqcli::EndNote(openFailed), kqcli::OpenFailureNote(openFailed.outcome));
}

// The end keeps the cause's word and the sentence standard error gives, so
// that a record of the run holds more than the log's fixed line.
TEST(RunNotes, TheEndKeepsTheCauseAndItsSentence) {
  struct Case {
    const char* name;
    UpdateOutcome outcome;
    bool flashIncomplete;
    std::string cause;
    std::string sentence;
  };
  UpdateOutcome verified;
  verified.result = UpdateResult::Verified;
  const Case cases[] = {
      {"no such device", OpenFailed(ENOENT, "/dev/ttyUSB7"), false, "no_device",
       "cannot open /dev/ttyUSB7: there is no such device (is the unit plugged in, and the name right?)"},
      {"not a terminal", OpenFailed(ENOTTY, "/dev/null"), false, "not_a_terminal",
       "cannot use /dev/null: it is not a serial device (not a terminal)"},
      {"refused", OpenFailed(ECONNREFUSED, "rfc2217://127.0.0.1:7"), false, "refused",
       "cannot connect to rfc2217://127.0.0.1:7: the connection was refused (is ser2net running on 127.0.0.1, "
       "serving port 7?)"},
      {"no port found", OpenFailed(0, ""), false, "no_unit",
       "no KQ unit found: no USB device with the identifiers 1a4b:0005 (KQ Ferro) or 1a4b:0006 (KQ Lumen) offers "
       "a serial port; USB serial bridges of other kinds attached: 0"},
      {"failed while programming", OpenFailed(EIO, "/dev/ttyUSB0"), true, "flash_incomplete",
       "the update failed while the unit's flash was being programmed: the flash is now incomplete, and the unit "
       "will not start from it after a power cycle"},
      {"verified", verified, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kqcli::UnitEnd end;
    end.outcome = c.outcome;
    end.phase = UpdatePhase::Program;
    end.flashIncomplete = c.flashIncomplete;
    kqcli::DiagnoseEnd(end, VariantChoice::Either(), false);
    EXPECT_EQ(end.cause, c.cause);
    EXPECT_EQ(end.causeSentence, c.sentence);
  }
}

}  // namespace
