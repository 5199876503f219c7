// The commands against the simulated unit: what they leave in the unit's
// flash and registers, and the text each failure of the unit ends in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "images/images.h"
#include "platform/ticks.h"
#include "report/Creport.h"
#include "sim/attached_unit.h"
#include "sim/unit_model.h"
#include "tests/unit/peer_link.h"
#include "unit/Ckq16port.h"

namespace {

// These are compared whole, so the trailing spaces and the spelling have to match the port's text
// exactly.
constexpr char kTimeoutText[] = "*** Error (SER) *** : TIMEOUT during data reception ";
constexpr char kReceptionText[] = "*** Error (SER) *** : Error during data reception ";
constexpr char kNackText[] = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";

// Member order matters: the report is built on the pane, and the port, declared last, is destroyed
// first, while the report and the unit it uses still exist.
struct SimLink {
  explicit SimLink(const kqsim::Options& options) : unit(options), pane(nullptr), report(&pane) {}
  ::testing::AssertionResult Open() {
    std::string error;
    if (!unit.Start(&error)) return ::testing::AssertionFailure() << error;
    if (!port.Connect(UnitFerro, 1)) return ::testing::AssertionFailure() << port.GetErrorText();
    port.SetReport(&report);
    // This heading contains no ". ", so it does not disturb the dot counts.
    report.Print("--STEP--: ", NewLine);
    return ::testing::AssertionSuccess();
  }
  kqsim::UnitModel& Model() { return unit.Host().Model(); }

  kqsim::AttachedUnit unit;
  unit_test::DotPane pane;
  CReport report;
  CKQ16port port;
};

// Starting blank lets a test recognise a word that was never written by its value 0xFFFF.
kqsim::Options Blank() {
  kqsim::Options options;
  options.flash = kqsim::FlashStart::Blank;
  return options;
}

// Runs a whole programming session in order: set a bit in register 35, erase, write, read back.
// Results are checked in the model as well as through the port, so a fault shared by writing and
// reading would still show.
TEST(SimLink, ProgramsAndVerifiesTheCarriedImage) {
  SimLink link(Blank());
  ASSERT_TRUE(link.Open());

  uint32_t control = 0;
  ASSERT_EQ(link.port.ReadControlRegisters(35, &control, 1), 1) << link.port.GetErrorText();
  // Read, change, write back: the other bits of the register keep their values.
  control |= 0x0002;
  ASSERT_EQ(link.port.WriteControlRegisters(35, &control, 1), 1) << link.port.GetErrorText();
  EXPECT_EQ(link.Model().ControlRegister(35) & 0x0002, 0x0002);

  ASSERT_EQ(link.port.EraseSectors(EraseSectorTable, kEraseSectorCount), 1);
  EXPECT_EQ(link.pane.DotsInText(), 6u);
  ASSERT_EQ(link.port.WriteFlash(0, ImageA, kImageWords), 1) << link.port.GetErrorText();
  // The pane's text accumulates, so each expected count includes the earlier ones: 6 after the
  // erase, 26 after the write, 41 after the read.
  EXPECT_EQ(link.pane.DotsInText(), 6u + 20u);
  // Both sides of the first 128-word block boundary, plus the first and last words of the image.
  for (uint32_t a : {0u, 127u, 128u, kImageWords - 1}) {
    EXPECT_EQ(link.Model().FlashWord(a), ImageA[a]) << a;
  }
  EXPECT_EQ(link.Model().FlashWord(kImageWords), 0xFFFF) << "nothing written past the image";

  // Image words have 16 bits, so a position that the read skipped keeps a value no image word can
  // equal.
  std::vector<uint32_t> back(kImageWords, 0xDEADBEEF);
  ASSERT_EQ(link.port.ReadFlash(0, back.data(), kImageWords), 1) << link.port.GetErrorText();
  EXPECT_EQ(link.pane.DotsInText(), 6u + 20u + 15u);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), ImageA));
}

TEST(SimLink, UnitMemoryAndLinkTest) {
  kqsim::Options options;
  // 21 differs from the 13 that the failure cases below expect from unchanged options, so the
  // value read must come from this setting.
  options.build = 21;
  SimLink link(options);
  ASSERT_TRUE(link.Open());
  uint32_t build = 0;
  ASSERT_EQ(link.port.ReadMemory(528, &build, 1), 1) << link.port.GetErrorText();
  EXPECT_EQ(build, 21u);
  std::vector<uint32_t> memory(120, 0xDEADBEEF);  // two commands: 64 words and 56
  ASSERT_EQ(link.port.ReadMemory(520, memory.data(), 120), 1);
  // The read starts at 520, so address 528 lands at index 8. Address 634 lands at index 114,
  // inside the second command's 56 words, which checks where that part is stored.
  EXPECT_EQ(memory[8], 21u);
  EXPECT_EQ(memory[634 - 520], link.Model().MemoryWord(634));

  uint16_t echo = 0;
  ASSERT_EQ(unit_test::LinkTestCycle(link.port, &echo), 1);
  EXPECT_EQ(echo, 0x55AA);
}

// The 2560 words make 20 blocks of 128. With the fifth command refused, words 0 to 511 must be in
// flash, 512 to 639 must still be blank, and only four dots may have been printed.
TEST(SimLink, RefusedFifthBlockLeavesFourWritten) {
  kqsim::Options options = Blank();
  options.faults.nackOnCommand = 5;
  SimLink link(options);
  ASSERT_TRUE(link.Open());
  std::vector<uint32_t> data(2560);
  // The top bit stays clear, so no data word can be mistaken for a blank 0xFFFF.
  for (uint32_t i = 0; i < data.size(); ++i) data[i] = (i * 7) & 0x7FFF;
  EXPECT_EQ(link.port.WriteFlash(0, data.data(), 2560), 0);
  EXPECT_STREQ(link.port.GetErrorText(), kNackText);
  EXPECT_EQ(link.pane.DotsInText(), 4u);
  for (uint32_t a = 0; a < 4 * 128; ++a) ASSERT_EQ(link.Model().FlashWord(a), data[a]) << a;
  for (uint32_t a = 4 * 128; a < 5 * 128; ++a) ASSERT_EQ(link.Model().FlashWord(a), 0xFFFF) << a;
}

// Sets a fast clock for the ready wait, so that 2500 ms pass in 250.
struct FastTicks {
  static inline std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  static uint32_t Tick() {
    // Whole milliseconds are multiplied by ten, so the clock moves in steps of 10: after 250 real
    // ms it reads 2500.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count() *
                                 10);
  }
  FastTicks() { platform::SetTickSource(&Tick); }
  // The tick source outlives this object, so it is reset here for the code that runs afterwards.
  ~FastTicks() { platform::SetTickSource(nullptr); }
};

// Each row sets one fault on a fresh unit, then reads one word from address 528. The text is
// compared only for rows that expect failure, the build only for rows that expect success; the
// flipped bit turns 13 into 13 + 256 = 269.
TEST(SimLink, EveryFailureOfTheUnitEndsInItsText) {
  struct Case {
    const char* name;
    std::function<void(kqsim::Faults&)> fault;
    int result;
    const char* text;  // nullptr: any text of the serial port
    uint32_t build = 13;
  };
  const Case cases[] = {
      {"no acknowledge", [](kqsim::Faults& f) { f.noAckAfterFrame = 1; }, 0, kTimeoutText},
      {"short reply", [](kqsim::Faults& f) { f.shortReplyOnRead = 1; }, 0, kTimeoutText},
      {"ready bit never set", [](kqsim::Faults& f) { f.readyNever = true; }, 0,
       "*** Error (OKQ) *** : Risc RxbFull Timeout ***"},
      {"ready bit set late", [](kqsim::Faults& f) { f.readyDelayMs = 100; }, 1, ""},
      {"refused", [](kqsim::Faults& f) { f.nackOnCommand = 1; }, 0, kNackText},
      {"line closed", [](kqsim::Faults& f) { f.closeAfterFrame = 2; }, 0, nullptr},
      // Frame 4 is the first poll, frame 6 the read of the answer.
      {"poll reply sent twice", [](kqsim::Faults& f) { f.repeatReplyFrame = 4; }, 0, kReceptionText},
      {"stray byte before the answer", [](kqsim::Faults& f) { f.noiseByteFrame = 6; }, 0,
       kReceptionText},
      // Nothing in a frame can tell a flipped bit: the build's high byte comes in as 1.
      {"one bit of the answer flipped", [](kqsim::Faults& f) { f.corruptReplyFrame = 6; }, 1, "",
       13 + 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kqsim::Options options;
    // The fault goes into the options first, because the unit takes them when it is constructed.
    c.fault(options.faults);
    SimLink link(options);
    ASSERT_TRUE(link.Open());
    // Set after Open, so connecting still runs on the normal clock, and undone at the end of each
    // case.
    FastTicks fast;
    uint32_t build = 0xDEADBEEF;
    EXPECT_EQ(link.port.ReadMemory(528, &build, 1), c.result);
    if (c.result == 1) {
      EXPECT_EQ(build, c.build);
    } else {
      // A failed read must leave the caller's buffer as it was.
      EXPECT_EQ(build, 0xDEADBEEFu);
      if (c.text) {
        EXPECT_STREQ(link.port.GetErrorText(), c.text);
      } else {
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix and leaves the rest of the text open.
        EXPECT_EQ(std::string(link.port.GetErrorText()).rfind("*** Error (SER) *** : ", 0), 0u)
            << link.port.GetErrorText();
      }
    }
  }
}

// A repeated reply or a stray byte whose surplus comes only after the reads
// had the bytes they asked for: every later reply is taken one position off,
// and through acknowledges alone nothing tells. No command that changes the
// unit may go out on such a link: not the register 35 write, not an erase,
// not a flash block.
TEST(SimLink, NoCommandThatChangesTheUnitFollowsALateSurplus) {
  using Step = std::function<int(CKQ16port&)>;
  const Step readRegister35 = [](CKQ16port& port) {
    uint32_t control = 0;
    return port.ReadControlRegisters(35, &control, 1);
  };
  const Step writeRegister35 = [](CKQ16port& port) {
    const uint32_t control = 0x8FFF;
    return port.WriteControlRegisters(35, &control, 1);
  };
  const Step erase = [](CKQ16port& port) {
    return port.EraseSectors(EraseSectorTable, kEraseSectorCount);
  };
  const Step program = [](CKQ16port& port) { return port.WriteFlash(0, ImageA, kImageWords); };
  struct Case {
    const char* name;
    std::vector<Step> before;  // a clean run of these tells the frame the fault hits
    Step acting;
  };
  const Case cases[] = {
      {"register 35 write", {readRegister35}, writeRegister35},
      {"erase", {readRegister35, writeRegister35}, erase},
      {"first flash block", {readRegister35, writeRegister35, erase}, program},
  };
  struct Fault {
    const char* name;
    // A pointer to member lets each row choose which fault field receives the frame number.
    uint32_t kqsim::Faults::*frame;
    uint32_t fromLast;  // 0: the last frame before (a release), 1: the one before it (an answer)
  };
  const Fault faults[] = {
      {"release acknowledged twice", &kqsim::Faults::repeatReplyFrame, 0},
      {"stray byte before the release's acknowledge", &kqsim::Faults::noiseByteFrame, 0},
      {"stray byte before the answer", &kqsim::Faults::noiseByteFrame, 1},
  };
  for (const Case& c : cases) {
    uint64_t framesBefore = 0;
    {
      SimLink clean(kqsim::Options{});
      ASSERT_TRUE(clean.Open());
      for (const Step& step : c.before) ASSERT_EQ(step(clean.port), 1) << clean.port.GetErrorText();
      // This count locates the fault. If the clean run took 12 frames, fromLast 0 hits frame 12
      // and fromLast 1 hits frame 11, so no frame number is fixed in the table.
      framesBefore = clean.Model().GetCounters().frames;
    }
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(c.name) + ", " + f.name);
      kqsim::Options options;
      options.faults.*f.frame = static_cast<uint32_t>(framesBefore - f.fromLast);
      options.faults.surplusLateMs = 3;
      SimLink link(options);
      ASSERT_TRUE(link.Open());
      for (const Step& step : c.before) step(link.port);  // a shifted read may pass unnoticed
      // Ten times the 3 ms delay of the surplus, so the extra bytes are waiting on the line before
      // the acting command starts.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // Taken after the preparing steps, which may themselves change the unit, so that a later
      // difference can come only from the acting command.
      const uint16_t register35 = link.Model().ControlRegister(35);
      const uint16_t flashWord = link.Model().FlashWord(0);
      EXPECT_EQ(c.acting(link.port), 0);
      EXPECT_STREQ(link.port.GetErrorText(), kReceptionText);
      // Gives a frame that was wrongly sent time to reach the model and be counted.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // Not an equality, since the faulty run may have given up early and sent fewer frames than
      // the clean one.
      EXPECT_LE(link.Model().GetCounters().frames, framesBefore) << "a frame of the command went out";
      EXPECT_EQ(link.Model().ControlRegister(35), register35);
      EXPECT_EQ(link.Model().FlashWord(0), flashWord) << "erased or programmed";
    }
  }
}

}  // namespace
