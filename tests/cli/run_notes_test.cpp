// What standard error adds to the log: the texts built from an outcome, and
// the command line that finishes an interrupted update.
#include "cli/run_notes.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "cli/prompt.h"
#include "platform/unit_variants.h"

namespace {

using kqcli::Options;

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
  EXPECT_NE(kqcli::OpenFailureNote(OpenFailed(EACCES, "/dev/ttyUSB0")).find("udev rule"),
            std::string::npos);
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

TEST(RunNotes, InterruptionDuringEraseOrProgramSaysHowToFinish) {
  Options options;
  options.variant = UnitLumen;
  options.port = "/dev/serial/by-id/usb-KQ unit; rm -rf ~";
  options.force = true;
  UpdateOutcome running;
  running.result = UpdateResult::Running;
  running.unitType = UnitLumen;
  const std::string command =
      "kq-flash-cli --variant lumen --port '/dev/serial/by-id/usb-KQ unit; rm -rf ~' --force --yes";
  EXPECT_EQ(kqcli::InterruptionNote(running, {UpdatePhase::Program, 1280, 170466},
                                    options),
            "kq-flash-cli: interrupted while the unit's flash was being programmed: the flash is "
            "now incomplete, and the unit will not start from it after a power cycle. Keep the "
            "unit powered and finish the update with:\n    " + command + "\n");
  EXPECT_NE(kqcli::InterruptionNote(running, {UpdatePhase::Erase, 0, 6 * 32768}, options)
                .find("being erased"),
            std::string::npos);
  // Before the erase and after the programming the flash is whole.
  for (UpdatePhase phase : {UpdatePhase::None, UpdatePhase::Check, UpdatePhase::Verify}) {
    EXPECT_EQ(kqcli::InterruptionNote(running, {phase, 0, 0}, options), "");
  }
  UpdateOutcome stopped = running;
  stopped.result = UpdateResult::Failed;
  EXPECT_EQ(kqcli::InterruptionNote(stopped, {UpdatePhase::Program, 1280, 0}, options), "");

  Options found;  // a unit found by its identifiers
  EXPECT_EQ(kqcli::FinishCommand(found, UnitFerro), "kq-flash-cli --variant ferro --yes");
}

TEST(RunNotes, ShellWordsComeBackUnchanged) {
  EXPECT_EQ(kqcli::ShellWord("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(kqcli::ShellWord("a b"), "'a b'");
  EXPECT_EQ(kqcli::ShellWord("it's"), "'it'\\''s'");
  EXPECT_EQ(kqcli::ShellWord("$(reboot)"), "'$(reboot)'");
  EXPECT_EQ(kqcli::ShellWord(""), "''");
}

TEST(Prompt, AnswersAreTrimmedAndAnyCase) {
  for (const char* yes : {"y", "Y", " y", "y ", "\ty\r", "yes", "YES", " Yes "}) {
    EXPECT_TRUE(kqcli::IsYes(yes)) << '"' << yes << '"';
  }
  for (const char* no : {"", "n", "no", "ye", "yess", "y y", "j", "1"}) {
    EXPECT_FALSE(kqcli::IsYes(no)) << '"' << no << '"';
  }
}

}  // namespace
