// The window's behaviour against a simulated unit on a pseudo-terminal: a
// close asked for during programming, with an update that ends verified
// and with one that fails.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/attached_unit.h"
#include "sim/demo_units.h"
#include "tests/app/core/window_core_fixture.h"

namespace apptest {
namespace {

class WindowCoreUnitTest : public WindowCoreTest {
 protected:
  // Variant A, build 12 over a blank flash: it offers programming. Each
  // sector erase takes a while, so that programming lasts seconds.
  void Attach(uint32_t nackOnCommand) {
    kqsim::Options options = kqsim::DemoUnits::FerroOptions();
    options.faults.eraseMs = 300;
    options.faults.nackOnCommand = nackOnCommand;
    unit_ = std::make_unique<kqsim::AttachedUnit>(options);
    std::string error;
    ASSERT_TRUE(unit_->Start(&error)) << error;
  }
  // Start, Continue, and a close asked for while the flash is erased.
  void CloseWhileErasing() {
    Open();
    ASSERT_TRUE(frontEnd.states.radio1Enabled);
    core->Btn_StartClick();
    ASSERT_TRUE(RunToRest());
    ASSERT_TRUE(frontEnd.states.contEnabled);
    ASSERT_EQ(frontEnd.focus, layout::Control::Btn_Cont);
    core->Btn_ContClick();
    ASSERT_TRUE(loop.RunUntil([this] { return core->Pane().Text().find("  > Erasing Flash. ") != std::string::npos; }));
    frontEnd.CloseWindow();
    core->Btn_StopClick();  // a stray click on "Close" takes the same road
    EXPECT_FALSE(frontEnd.closed);
    EXPECT_TRUE(frontEnd.boxShown);
    EXPECT_EQ(frontEnd.boxShows, 2);
    EXPECT_TRUE(core->CloseAsked());
    EXPECT_NE(core->Engine(), nullptr);
  }

  std::unique_ptr<kqsim::AttachedUnit> unit_;
};

TEST_F(WindowCoreUnitTest, ACloseDuringProgrammingWaitsAndTheWindowClosesOnceVerified) {
  Attach(0);
  CloseWhileErasing();
  ASSERT_TRUE(loop.RunUntil([this] { return frontEnd.closed; }));
  EXPECT_FALSE(frontEnd.boxShown);
  EXPECT_EQ(core->Engine(), nullptr);
  const std::string log = core->Pane().Text();
  EXPECT_NE(log.find("--------------------------- End ---------------------------------\r\n"), std::string::npos)
      << log;
}

TEST_F(WindowCoreUnitTest, AnUpdateThatFailsAfterACloseWasAskedStaysOpenAndSaysTheFlashIsIncomplete) {
  Attach(12);  // the second flash block is refused
  CloseWhileErasing();
  ASSERT_TRUE(RunToRest());
  EXPECT_FALSE(frontEnd.closed);
  EXPECT_FALSE(frontEnd.boxShown);  // the box's promise no longer holds
  EXPECT_FALSE(core->CloseAsked());
  EXPECT_NE(core->Engine(), nullptr);
  EXPECT_EQ(frontEnd.states, (ControlStates{true, false, true, true, false, true, false}));
  EXPECT_EQ(frontEnd.focus, layout::Control::Btn_Stop);
  const std::string log = core->Pane().Text();
  const std::string tail =
      "\r\n"
      "  > The update stopped while the flash was being programmed: the flash\r\n"
      "  > is now incomplete, and the unit will not start from it after a\r\n"
      "  > power cycle. Keep the unit powered and press Start again to\r\n"
      "  > finish the update.\r\n";
  ASSERT_GT(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
  EXPECT_NE(log.find("  > Programming image. ERROR \r\n"), std::string::npos) << log;
  // Now the window closes at once.
  frontEnd.CloseWindow();
  EXPECT_TRUE(frontEnd.closed);
}

}  // namespace
}  // namespace apptest
