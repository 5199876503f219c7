// Whole updates against the simulated unit on a pseudo-terminal, through the
// real link, serial layer and port discovery. Log texts are compared whole.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "images/images.h"
#include "platform/port_names.h"
#include "platform/registry_layout.h"
#include "product/unit_variants.h"
#include "sim/attached_unit.h"
#include "sim/unit_model.h"

namespace {

using enginetest::Dots;
using enginetest::kError;
using enginetest::kOk;
using enginetest::Log;
using Lines = std::vector<std::string>;
using Messages = std::vector<uint32_t>;

const std::string kTagA = "[FRR8_v9f Oct 24 2012 16:12:14]";
const std::string kTagB = "[LMN8_v9f Oct 26 2012 10:46:20]";
const std::string kEnd = "--------------------------- End ---------------------------------";
const std::string kInfo = "  ##INFO###: The update is only affective after powering down/up !";
const std::string kPressUpdate = "  > Press 'Continue' to start Firmware update   ";
const std::string kNack = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";
const std::string kErasing = "  > Erasing Flash. . . . . . . . . . . . . . . . . ";
const std::string kProgramming = "  > Programming image. ";
const Messages kToWait = {WM_FLASH_BUSY, WM_FLASH_WAIT};
const Messages kToDone = {WM_FLASH_BUSY, WM_FLASH_DONE};

std::string Step(int number, const std::string& rest) {
  return "--STEP" + std::to_string(number) + "--: " + rest;
}
std::string Looking() { return Step(1, "Looking for OrvelTone KQ unit . . . . . . . . . . . "); }
std::string Link() { return Step(2, "Checking USB data communication . . . . . . . . . . "); }
std::string Firmware() { return Step(3, "Checking Firmware Version . . . . . . . . . . . . . "); }
std::string Verifying(int number) { return Step(number, "Verifying Flash Image "); }

Lines CheckCurrent(const std::string& tag) {
  return {Looking() + kOk,
          Link() + kOk,
          Firmware() + kOk,
          "  > Build = 13                 " + tag + " ",
          "  > Current Firmware is up-to-date              ",
          "  > Press 'Continue' to verify the Flash Image  "};
}

// Build 12: the build line carries no tag, so 18 blanks follow the number.
Lines CheckNotCurrent() {
  return {Looking() + kOk,
          Link() + kOk,
          Firmware() + kError,
          "  > Build = 12                  ",
          "  > Current Firmware is not up-to-date !        ",
          kPressUpdate,
          "",
          "  ##WARNING##: Do NOT switch off the unit during programming !",
          ""};
}

Lines Programmed(int step) {
  return {Step(step, "Programming Flash Image "), kErasing + Dots(6) + kOk,
          kProgramming + Dots(20) + kOk};
}

Lines operator+(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

kqsim::Options UnitOptions(kqsim::Variant variant, kqsim::FlashStart flash, uint16_t build) {
  kqsim::Options options;
  options.variant = variant;
  options.flash = flash;
  options.build = build;
  return options;
}

int32_t TypeOf(kqsim::Variant variant) { return variant == kqsim::Variant::Lumen ? 3 : 2; }
const uint32_t* ImageOf(kqsim::Variant variant) {
  return variant == kqsim::Variant::Lumen ? ImageB : ImageA;
}

// The outcome of an update that did not fail: its result, the build it read
// and whether it programmed.
void ExpectOutcome(const CZELKflash& engine, UpdateResult result, uint32_t build, bool programmed) {
  const UpdateOutcome outcome = engine.Outcome();
  EXPECT_EQ(outcome.result, result);
  EXPECT_EQ(outcome.layer, FailedLayer::None);
  EXPECT_EQ(outcome.errorText, "");
  EXPECT_TRUE(outcome.buildRead);
  EXPECT_EQ(outcome.build, build);
  EXPECT_EQ(outcome.buildExpected, build == 13);
  EXPECT_EQ(outcome.programmed, programmed);
}

class UpdateTest : public enginetest::EngineFixture {
 protected:
  bool Attach(const kqsim::Options& options) {
    unit_ = std::make_unique<kqsim::AttachedUnit>(options);
    std::string error;
    const bool started = unit_->Start(&error);
    EXPECT_TRUE(started) << error;
    return started;
  }
  kqsim::UnitModel& Model() { return unit_->Host().Model(); }
  uint64_t Frames() { return unit_->Host().FramesReceived(); }

  // The first address where the flash differs from the image; kImageWords when none.
  uint32_t FirstDifference(const uint32_t* image) {
    for (uint32_t i = 0; i < kImageWords; ++i) {
      if (Model().FlashWord(i) != image[i]) return i;
    }
    return kImageWords;
  }

  std::unique_ptr<kqsim::AttachedUnit> unit_;
};

TEST_F(UpdateTest, CurrentUnitIsCheckedAndVerified) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13)));
  CZELKflash engine(&pane, driver.Handle());

  EXPECT_EQ(engine.Outcome().result, UpdateResult::None);
  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  EXPECT_EQ(pane.Visible(), Log(CheckCurrent(kTagA)));
  EXPECT_EQ(NextStep, 2);
  EXPECT_EQ(engine.GetFoundA(), 1);
  EXPECT_EQ(engine.GetFoundB(), 0);
  EXPECT_TRUE(engine.Port()->IsOpen());  // the link stays open for "Continue"
  ExpectOutcome(engine, UpdateResult::VerificationOffered, 13, false);

  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), kToDone);
  EXPECT_EQ(pane.Visible(),
            Log(CheckCurrent(kTagA) + Lines{Verifying(4) + Dots(15) + kOk, "", kEnd}));
  EXPECT_EQ(NextStep, 2);
  EXPECT_EQ(engine.Programmed(), 0);
  ExpectOutcome(engine, UpdateResult::Verified, 13, false);
  EXPECT_EQ(engine.Progress().phase, UpdatePhase::Verify);
  EXPECT_EQ(engine.Progress().wordsDone, kImageWords);
  EXPECT_FALSE(engine.Port()->IsOpen());
  EXPECT_EQ(Model().GetCounters().protocolErrors, 0u) << Model().LastProtocolError();
}

struct VariantCase {
  const char* name;
  kqsim::Variant variant;
  kqsim::FlashStart flash;
  std::string tag;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class ProgramTest : public UpdateTest, public ::testing::WithParamInterface<VariantCase> {};

// A unit that is not current is programmed and verified at once; a later
// update in the same engine still knows that it programmed.
TEST_P(ProgramTest, NotCurrentUnitIsProgrammedThenVerified) {
  const VariantCase& c = GetParam();
  ASSERT_TRUE(Attach(UnitOptions(c.variant, c.flash, 12)));
  const uint16_t controlBefore = Model().ControlRegister(35);
  ASSERT_EQ(controlBefore & 2, 0);
  Model().SetFlashWord(0x2FFFF, 0x1234);  // the last word of sector 6, above the image
  CZELKflash engine(&pane, driver.Handle());
  engine.SelectUnitType(TypeOf(c.variant));

  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  EXPECT_EQ(pane.Visible(), Log(CheckNotCurrent()));
  EXPECT_EQ(NextStep, 3);
  ExpectOutcome(engine, UpdateResult::ProgrammingOffered, 12, false);
  EXPECT_EQ(engine.Outcome().unitType, TypeOf(c.variant));

  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), kToDone);
  const Lines update = CheckNotCurrent() + Programmed(4) +
                       Lines{Verifying(5) + Dots(15) + kOk, "", kInfo, "", kEnd};
  EXPECT_EQ(pane.Visible(), Log(update));
  EXPECT_EQ(NextStep, 2);
  EXPECT_EQ(engine.Programmed(), 1);
  ExpectOutcome(engine, UpdateResult::Verified, 12, true);
  EXPECT_EQ(Model().ControlRegister(35), controlBefore | 2);
  EXPECT_EQ(FirstDifference(ImageOf(c.variant)), kImageWords);
  EXPECT_EQ(Model().FlashWord(kImageWords), 0xFFFF);
  EXPECT_EQ(Model().FlashWord(0x2FFFF), 0xFFFF);  // erased, not written
  EXPECT_EQ(Model().GetCounters().protocolErrors, 0u) << Model().LastProtocolError();

  // A later update: the unit now runs build 13, and the verification shows
  // the information line, as the engine has programmed in this run.
  Model().SetMemoryWord(528, 13);
  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), kToDone);
  EXPECT_EQ(pane.Visible(), Log(CheckCurrent(c.tag) + Lines{Verifying(4) + Dots(15) + kOk, "",
                                                            kInfo, "", kEnd}));
  ExpectOutcome(engine, UpdateResult::Verified, 13, false);  // this update did not program

  // And a mismatch then asks to program again.
  Model().SetFlashWord(1000, static_cast<uint16_t>(Model().FlashWord(1000) ^ 0x0100));
  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), kToWait);
  EXPECT_EQ(pane.Visible(),
            Log(CheckCurrent(c.tag) +
                Lines{Verifying(4) + Dots(15) + kError,
                      "  > Please REPROGRAM the Firmware again !!      ", kPressUpdate, ""}));
  EXPECT_EQ(NextStep, 3);
  ExpectOutcome(engine, UpdateResult::ProgrammingOffered, 13, false);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, ProgramTest,
    ::testing::Values(VariantCase{"ferro_blank", kqsim::Variant::Ferro, kqsim::FlashStart::Blank, kTagA},
                      // a flash holding another image must be erased before it takes this one
                      VariantCase{"lumen_other", kqsim::Variant::Lumen, kqsim::FlashStart::Other, kTagB}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, FlashDifferingOnlyInItsLastWordIsAMismatch) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13)));
  Model().SetFlashWord(kImageWords - 1, static_cast<uint16_t>(ImageA[kImageWords - 1] & 0xFF));
  CZELKflash engine(&pane, driver.Handle());

  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), kToWait);
  EXPECT_EQ(pane.Visible(),
            Log(CheckCurrent(kTagA) +
                Lines{Verifying(4) + Dots(15) + kError,
                      "  > Mismatch between Version nmb and Firmware   ", kPressUpdate, ""}));
  EXPECT_EQ(NextStep, 3);
  ExpectOutcome(engine, UpdateResult::ProgrammingOffered, 13, false);
  EXPECT_EQ(engine.Command(), Idle);
  EXPECT_TRUE(engine.Port()->IsOpen());  // waiting: "Continue" would program
}

// The tag words at the end of the image area tell which image the flash
// holds; the read leaves the log, the outcome and the progress as they were.
TEST_F(UpdateTest, FlashVariantIsReadFromTheTagWords) {
  struct Case {
    const char* name;
    kqsim::Variant variant;
    kqsim::FlashStart flash;
    int32_t found;
  };
  const Case cases[] = {
      {"variant A's image", kqsim::Variant::Ferro, kqsim::FlashStart::Current, UnitFerro},
      {"variant B's image", kqsim::Variant::Lumen, kqsim::FlashStart::Current, UnitLumen},
      {"frame data changed, tag kept", kqsim::Variant::Lumen, kqsim::FlashStart::Other, UnitLumen},
      {"blank", kqsim::Variant::Ferro, kqsim::FlashStart::Blank, 0},
      {"first half written", kqsim::Variant::Ferro, kqsim::FlashStart::Partial, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Attach(UnitOptions(c.variant, c.flash, 12)));
    CZELKflash engine(&pane, driver.Handle());
    engine.SelectUnitType(TypeOf(c.variant));
    Press(engine, Start);
    EXPECT_EQ(RunToRest(engine), kToWait);
    const std::string log = pane.Visible();
    const UpdateProgress progress = engine.Progress();

    int32_t found = -1;
    const char* error = nullptr;
    ASSERT_EQ(engine.ReadFlashVariant(found, error), 1) << error;
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(pane.Visible(), log);
    EXPECT_EQ(engine.Progress().phase, progress.phase);
    EXPECT_EQ(engine.Progress().wordsDone, progress.wordsDone);
    ExpectOutcome(engine, UpdateResult::ProgrammingOffered, 12, false);
    EXPECT_TRUE(engine.Port()->IsOpen());
  }
  // One word of the tag unlike either image: no variant.
  const uint32_t last = kImageWords - 1;
  Model().SetFlashWord(last, static_cast<uint16_t>(~ImageA[last]));
  CZELKflash engine(&pane, driver.Handle());
  Press(engine, Start);
  RunToRest(engine);
  int32_t found = -1;
  const char* error = nullptr;
  ASSERT_EQ(engine.ReadFlashVariant(found, error), 1) << error;
  EXPECT_EQ(found, 0);
}

TEST_F(UpdateTest, FlashVariantNeedsTheOpenLink) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13)));
  CZELKflash engine(&pane, driver.Handle());
  int32_t found = -1;
  const char* error = nullptr;
  EXPECT_EQ(engine.ReadFlashVariant(found, error), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(std::string(error), CCOMport::MessageText(CCOMport::kNoPort));
  EXPECT_EQ(Frames(), 0u);
  EXPECT_EQ(pane.Visible(), "");
}

TEST_F(UpdateTest, StartWhileWaitingChecksAgainFromStepOne) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13)));
  CZELKflash engine(&pane, driver.Handle());
  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  ASSERT_TRUE(engine.Port()->IsOpen());

  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  EXPECT_EQ(pane.Visible(), Log(CheckCurrent(kTagA)));
  EXPECT_EQ(engine.StepNumber(), 4);
  EXPECT_EQ(NextStep, 2);
  EXPECT_EQ(engine.GetFoundA(), 1);
  EXPECT_EQ(Model().GetCounters().protocolErrors, 0u) << Model().LastProtocolError();
}

TEST_F(UpdateTest, ProbesFindOnlyTheAttachedVariant) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13)));
  CZELKflash engine(&pane, driver.Handle());
  EXPECT_EQ(engine.ProbeUnit(2), 1);
  EXPECT_FALSE(engine.Port()->IsOpen());
  EXPECT_EQ(engine.ProbeUnit(3), 0);
  EXPECT_EQ(engine.ProbeUnit(1), 0);  // changes no flag
  EXPECT_EQ(engine.GetFoundA(), 1);
  EXPECT_EQ(engine.GetFoundB(), 0);
  EXPECT_FALSE(engine.Port()->IsOpen());
  EXPECT_EQ(Frames(), 0u);
  EXPECT_EQ(pane.Text(), "");
}

// Both variants probed: A where both answer, else the one that answers; with
// neither the selection stays. Probing sends nothing and leaves no port open.
TEST_F(UpdateTest, ProbeAndSelectPrefersVariantA) {
  struct Case {
    bool ferro, lumen;
    int32_t chosen;
  };
  for (const Case& c : {Case{false, false, 0}, Case{true, false, 2}, Case{false, true, 3},
                        Case{true, true, 2}}) {
    std::vector<std::unique_ptr<kqsim::AttachedUnit>> units;
    for (kqsim::Variant v : {kqsim::Variant::Ferro, kqsim::Variant::Lumen}) {
      if (!(v == kqsim::Variant::Ferro ? c.ferro : c.lumen)) continue;
      units.push_back(std::make_unique<kqsim::AttachedUnit>(UnitOptions(v, kqsim::FlashStart::Current, 13)));
      std::string error;
      ASSERT_TRUE(units.back()->Start(&error)) << error;
    }
    CZELKflash engine(&pane, driver.Handle());
    const int32_t before = c.chosen == 3 ? 2 : 3;  // so that a selection shows
    engine.SelectUnitType(before);
    EXPECT_EQ(engine.ProbeAndSelect(), c.chosen) << c.ferro << c.lumen;
    const int32_t selected = c.chosen != 0 ? c.chosen : before;
    EXPECT_EQ(engine.UnitTypeSelected(), selected) << c.ferro << c.lumen;
    EXPECT_EQ(engine.Image(), selected == 3 ? ImageB : ImageA);
    EXPECT_EQ(engine.GetFoundA(), c.ferro ? 1 : 0);
    EXPECT_EQ(engine.GetFoundB(), c.lumen ? 1 : 0);
    EXPECT_FALSE(engine.Port()->IsOpen());
    for (auto& unit : units) EXPECT_EQ(unit->Host().FramesReceived(), 0u);
  }
  EXPECT_EQ(pane.Text(), "");
}

TEST_F(UpdateTest, UnitOfTheOtherVariantIsNotTaken) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Lumen, kqsim::FlashStart::Current, 13)));
  CZELKflash engine(&pane, driver.Handle());
  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToDone);
  EXPECT_EQ(pane.Visible(),
            Log({Looking() + kError,
                 "*** Error (USB) *** : Cannot access the KQ16 Registry parameters ***"}));
  EXPECT_EQ(engine.GetFoundA(), 0);
  EXPECT_EQ(engine.GetFoundB(), 1);
  EXPECT_EQ(NextStep, 0);
  EXPECT_EQ(Frames(), 0u);
}

TEST_F(UpdateTest, MissingReadBackBufferSendsNoFlashCommand) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13)));
  uint32_t asked = 0;
  EngineAllocations noBuffer;
  noBuffer.readBackBuffer = [&asked](uint32_t words) {
    asked = words;
    return std::unique_ptr<uint32_t[]>();
  };
  CZELKflash engine(&pane, driver.Handle(), noBuffer);
  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), kToWait);
  EXPECT_EQ(asked, 0u);
  const uint64_t framesAfterCheck = Frames();

  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), kToDone);
  EXPECT_EQ(asked, kImageWords);
  EXPECT_EQ(engine.Outcome().layer, FailedLayer::Memory);
  EXPECT_EQ(pane.Visible(),
            Log(CheckCurrent(kTagA) + Lines{Verifying(4) + kError,
                                            "*** Error *** : Unable to allocate MEMORY !!! ***"}));
  EXPECT_EQ(Frames(), framesAfterCheck);
  EXPECT_EQ(NextStep, 2);
  EXPECT_FALSE(engine.Port()->IsOpen());
}

// Each failure ends its step with "ERROR " and the failing layer's text, and
// leaves NextStep as it was.
struct FailureCase {
  const char* name;
  kqsim::Options options;
  bool pressContinue;  // the failure lies in the program step
  Lines log;
  int32_t nextStep;
  FailedLayer layer;
  FailureCause cause;  // a link failure is worth a run from the start; a refusal is not
  std::function<void(kqsim::UnitModel&)> extra;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

kqsim::Options WithFaults(kqsim::Options options, const std::function<void(kqsim::Faults&)>& set) {
  set(options.faults);
  return options;
}

std::vector<FailureCase> FailureCases() {
  const kqsim::Options current = UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13);
  const kqsim::Options old = UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Blank, 12);
  Lines checkThenFail = CheckNotCurrent();
  checkThenFail.back() = kError;  // the check step's last, empty line
  return {
      {"wrong_echo_in_cycle_7", WithFaults(current, [](auto& f) { f.wrongEchoCycle = 7; }), false,
       {Looking() + kOk, Link() + kError, "*** Error (Host) *** : Host Write/Read error *** "}, 0,
       FailedLayer::Link, FailureCause::Line,
       [](kqsim::UnitModel& m) {
         EXPECT_EQ(m.GetCounters().echoReads, 7u);  // six cycles passed
         EXPECT_EQ(m.GetCounters().commands, 0u);
       }},
      // 20 cycles of four frames and one control word, then the build read
      {"no_acknowledge_in_build_read", WithFaults(current, [](auto& f) { f.noAckAfterFrame = 81; }),
       false,
       {Looking() + kOk, Link() + kOk, Firmware() + kError,
        "*** Error (SER) *** : TIMEOUT during data reception "},
       0, FailedLayer::Mailbox, FailureCause::Line, nullptr},
      {"ready_bit_never_set", WithFaults(current, [](auto& f) { f.readyNever = true; }), false,
       {Looking() + kOk, Link() + kOk, Firmware() + kError,
        "*** Error (OKQ) *** : Risc RxbFull Timeout ***"},
       0, FailedLayer::Mailbox, FailureCause::Line, nullptr},
      // mailbox commands: 1-2 build reads, 3 register read, 4 register write,
      // 5-10 erases, 11 on flash blocks
      {"control_register_read_refused", WithFaults(old, [](auto& f) { f.nackOnCommand = 3; }), true,
       checkThenFail + Lines{kNack}, 3, FailedLayer::Mailbox, FailureCause::Refused,
       [](kqsim::UnitModel& m) { EXPECT_EQ(m.ControlRegister(35) & 2, 0); }},
      {"control_register_write_refused", WithFaults(old, [](auto& f) { f.nackOnCommand = 4; }), true,
       checkThenFail + Lines{kNack}, 3, FailedLayer::Mailbox, FailureCause::Refused, nullptr},
      {"erase_refused", WithFaults(old, [](auto& f) { f.nackOnCommand = 5; }), true,
       CheckNotCurrent() + Lines{Step(4, "Programming Flash Image "), kErasing + kError, kNack}, 3,
       FailedLayer::FlashCommand, FailureCause::Refused,
       [](kqsim::UnitModel& m) { EXPECT_EQ(m.ControlRegister(35) & 2, 2); }},
      {"fifth_flash_block_refused", WithFaults(old, [](auto& f) { f.nackOnCommand = 15; }), true,
       CheckNotCurrent() + Lines{Step(4, "Programming Flash Image "), kErasing + Dots(6) + kOk,
                                 kProgramming + kError, kNack},
       3, FailedLayer::FlashCommand, FailureCause::Refused,
       [](kqsim::UnitModel& m) {
         for (uint32_t i = 0; i < 4 * 128; ++i) ASSERT_EQ(m.FlashWord(i), ImageA[i]) << i;
         EXPECT_EQ(m.FlashWord(4 * 128), 0xFFFF);
       }},
  };
}

class FailureTest : public UpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EndsTheStepWithTheLayersText) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(Attach(c.options));
  CZELKflash engine(&pane, driver.Handle());
  Press(engine, Start);
  const Messages first = RunToRest(engine);
  if (c.pressContinue) {
    EXPECT_EQ(first, kToWait);
    const int32_t stepsBefore = engine.StepNumber();
    Press(engine, Continue);
    EXPECT_EQ(RunToRest(engine), kToDone);
    const bool headerPrinted = c.log.size() > CheckNotCurrent().size() + 1;
    EXPECT_EQ(engine.StepNumber(), stepsBefore + (headerPrinted ? 1 : 0));
  } else {
    EXPECT_EQ(first, kToDone);
  }
  EXPECT_EQ(pane.Visible(), Log(c.log));
  EXPECT_EQ(NextStep, c.nextStep);
  EXPECT_EQ(engine.Command(), Idle);
  EXPECT_FALSE(engine.Port()->IsOpen());
  const UpdateOutcome outcome = engine.Outcome();
  EXPECT_EQ(outcome.result, UpdateResult::Failed);
  EXPECT_EQ(outcome.layer, c.layer);
  EXPECT_EQ(outcome.cause, c.cause);
  EXPECT_EQ(outcome.errorText, c.log.back());
  EXPECT_EQ(outcome.osError, 0);
  EXPECT_FALSE(outcome.programmed);
  if (c.layer == FailedLayer::FlashCommand) {
    // stopped part way: the flash is left incomplete, and progress shows where
    const UpdateProgress progress = engine.Progress();
    EXPECT_TRUE(progress.phase == UpdatePhase::Erase || progress.phase == UpdatePhase::Program);
    EXPECT_LT(progress.wordsDone, progress.wordsTotal);
  }
  if (c.extra) c.extra(Model());
}

// A port that cannot be opened fails the first step at the serial open, with
// the system's reason and the device node; without any port there is no
// reason to give.
TEST_F(UpdateTest, SerialOpenFailureCarriesTheSystemsReason) {
  struct Case {
    const char* name;
    const char* path;  // entered as variant A's port; null for none
    int osError;
  };
  const std::string directory = ::testing::TempDir();
  const std::string noRegistry = "*** Error (USB) *** : Cannot access the KQ16 Registry parameters ***";
  for (const Case& c : {Case{"no port", nullptr, 0}, Case{"no such node", "/nonexistent/ttyKQ", ENOENT},
                        Case{"a directory", directory.c_str(), EISDIR}}) {
    SCOPED_TRACE(c.name);
    const uint16_t number = c.path ? platform::AddPort(c.path, UNIT_VID, kVariantFerro.productId) : 0;
    CZELKflash engine(&pane, driver.Handle());
    Press(engine, Start);
    EXPECT_EQ(RunToRest(engine), kToDone);
    const UpdateOutcome outcome = engine.Outcome();
    EXPECT_EQ(outcome.result, UpdateResult::Failed);
    EXPECT_EQ(outcome.layer, FailedLayer::SerialOpen);
    EXPECT_EQ(outcome.cause, FailureCause::Port);
    EXPECT_EQ(outcome.osError, c.osError);
    EXPECT_EQ(outcome.device, c.path ? c.path : "");
    EXPECT_EQ(outcome.errorText, c.path ? CCOMport::MessageText(CCOMport::kOpenFailed) : noRegistry);
    EXPECT_NE(pane.Visible().find(outcome.errorText), std::string::npos);
    EXPECT_FALSE(outcome.buildRead);
    if (number != 0) platform::RemovePort(number);
  }
}

// Progress and outcome are read from another thread while the steps run: the
// phases come in order, the counts only grow within a phase and never pass
// their total, and the last phase ends complete.
TEST_F(UpdateTest, ProgressReadFromAnotherThreadWhileTheStepsRun) {
  ASSERT_TRUE(Attach(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Blank, 12)));
  CZELKflash engine(&pane, driver.Handle());
  std::atomic<bool> running{true};
  std::vector<UpdateProgress> seen;
  std::thread reader([&] {
    for (;;) {
      const bool last = !running.load();  // one more look once the update has ended
      const UpdateProgress progress = engine.Progress();
      const UpdateOutcome outcome = engine.Outcome();  // a whole copy, whatever the engine does
      (void)outcome;
      if (seen.empty() || progress.phase != seen.back().phase ||
          progress.wordsDone != seen.back().wordsDone) {
        seen.push_back(progress);
      }
      if (last) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  Press(engine, Start);
  RunToRest(engine);
  Press(engine, Continue);
  RunToRest(engine);
  running = false;
  reader.join();
  ExpectOutcome(engine, UpdateResult::Verified, 12, true);

  std::vector<UpdatePhase> phases;
  for (size_t i = 0; i < seen.size(); ++i) {
    const UpdateProgress& p = seen[i];
    EXPECT_LE(p.wordsDone, p.wordsTotal);
    if (phases.empty() || phases.back() != p.phase) {
      phases.push_back(p.phase);
    } else {
      EXPECT_GE(p.wordsDone, seen[i - 1].wordsDone);
    }
  }
  // The reader may miss the short check and erase phases, not their order.
  std::vector<UpdatePhase> order = {UpdatePhase::None, UpdatePhase::Check, UpdatePhase::Erase,
                                    UpdatePhase::Program, UpdatePhase::Verify};
  size_t at = 0;
  for (UpdatePhase phase : phases) {
    while (at < order.size() && order[at] != phase) ++at;
    EXPECT_LT(at, order.size()) << "phase " << static_cast<int>(phase) << " out of order";
  }
  EXPECT_EQ(phases.back(), UpdatePhase::Verify);
  EXPECT_EQ(seen.back().wordsDone, kImageWords);
  EXPECT_EQ(seen.back().wordsTotal, kImageWords);
  const size_t programSamples = std::count_if(seen.begin(), seen.end(), [](const UpdateProgress& p) {
    return p.phase == UpdatePhase::Program;
  });
  EXPECT_GT(programSamples, 1u) << "the write is seen while it runs";
}

INSTANTIATE_TEST_SUITE_P(Faults, FailureTest, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A thread that runs the jobs handed to it one at a time, each to its end
// before Run returns: an engine's calls all come from one thread, as they
// come from one worker in the window.
class EngineThread {
 public:
  EngineThread() : thread_([this] { Serve(); }) {}
  ~EngineThread() {
    Post(nullptr);
    thread_.join();
  }
  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return jobs_.empty() && !running_; });
  }
  void Run(std::function<void()> job) {
    Post(std::move(job));
    Wait();
  }

 private:
  void Serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
        if (!job) return;
        running_ = true;
      }
      job();
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      wake_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> jobs_;
  bool running_ = false;
  std::thread thread_;
};

// One engine per thread, each shown only its own unit: the step to run next
// and the log's positions belong to the thread, so what one engine does
// between another's check and its "Continue" changes nothing for it.
TEST(EnginesOnThreads, EachKeepsItsStepAndItsLog) {
  kqsim::AttachedUnit current(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 13));
  kqsim::AttachedUnit old(UnitOptions(kqsim::Variant::Ferro, kqsim::FlashStart::Current, 12));
  std::string error;
  ASSERT_TRUE(current.Start(&error)) << error;
  ASSERT_TRUE(old.Start(&error)) << error;
  struct Side {
    kqsim::AttachedUnit& unit;
    platform::MemoryRegistry view;
    platform::MemoryTextPane pane;
    ConsoleDriver driver;
    std::unique_ptr<platform::RegistryScope> onlyThisUnit;  // made and ended on the thread
    std::unique_ptr<CZELKflash> engine;
    EngineThread thread;
    int32_t nextStep = -1;
  };
  Side sides[2] = {{current, {}, {}, {}, {}, {}, {}, -1}, {old, {}, {}, {}, {}, {}, {}, -1}};
  const auto press = [](Side& side, FlashCommand command) {
    side.thread.Post([&side, command] {
      if (command == Start) side.pane.Clear();
      side.engine->SetCommand(command);
      EXPECT_TRUE(side.driver.RunUntilIdle(*side.engine, nullptr));
      side.nextStep = NextStep;
    });
  };
  for (Side& side : sides) {
    platform::AddInstance(side.view, UNIT_VID, kVariantFerro.productId, "unit",
                          "COM" + std::to_string(side.unit.PortNumber()));
    side.thread.Run([&side] {
      side.onlyThisUnit = std::make_unique<platform::RegistryScope>(&side.view, platform::RegistryScope::Reach::Thread);
      side.engine = std::make_unique<CZELKflash>(&side.pane, side.driver.Handle());
    });
  }
  press(sides[0], Start);
  sides[0].thread.Wait();
  press(sides[1], Start);
  sides[1].thread.Wait();
  EXPECT_EQ(sides[0].nextStep, 2);
  EXPECT_EQ(sides[1].nextStep, 3);
  // The first verifies while the second checks its unit again.
  press(sides[0], Continue);
  press(sides[1], Start);
  for (Side& side : sides) side.thread.Wait();
  EXPECT_EQ(sides[0].pane.Visible(),
            Log(CheckCurrent(kTagA) + Lines{Verifying(4) + Dots(15) + kOk, "", kEnd}));
  EXPECT_EQ(sides[0].engine->Outcome().result, UpdateResult::Verified);
  EXPECT_EQ(sides[0].engine->Programmed(), 0);
  EXPECT_EQ(sides[1].pane.Visible(), Log(CheckNotCurrent()));
  EXPECT_EQ(sides[1].nextStep, 3);
  for (Side& side : sides) {
    side.thread.Run([&side] {
      side.engine.reset();
      side.onlyThisUnit.reset();
    });
  }
}

}  // namespace
