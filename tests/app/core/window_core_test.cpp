// The window's behaviour without a toolkit and without a unit: what a run
// that finds no unit shows, clicks that are not offered, a window without an
// engine. Runs on both systems.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/core/window_core_fixture.h"

namespace apptest {
namespace {

using layout::Control;

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

class NoUnitTest : public WindowCoreTest, public ::testing::WithParamInterface<HintSystem> {};

TEST_P(NoUnitTest, RunsThroughBusyToDoneAndSaysWhatToCheck) {
  const HintSystem system = GetParam();
  {
    Open(system);
    EXPECT_EQ(frontEnd.states, ControlStates{});  // Ready, nothing found
    core->Pane().AddLine("left from before");
    std::vector<ControlStates> seen;
    loop.onMessage = [&](uint32_t message) {
      core->FlashMessage(message);
      seen.push_back(frontEnd.states);
    };
    core->Btn_StartClick();
    EXPECT_EQ(core->Pane().Text(), "");  // cleared before the engine runs
    ASSERT_TRUE(RunToRest());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].startEnabled || seen[0].contEnabled || seen[0].stopEnabled);
    EXPECT_EQ(frontEnd.states, ControlStates{});
    EXPECT_EQ(frontEnd.focus, Control::Btn_Stop);
    const std::string log = core->Pane().Text();
    EXPECT_EQ(log.rfind("--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . ERROR \r\n", 0), 0u) << log;
    const std::string hint = Joined(NoUnitLines(system));
    ASSERT_GT(log.size(), hint.size());
    EXPECT_EQ(log.substr(log.size() - hint.size()), hint);
  }
}

INSTANTIATE_TEST_SUITE_P(BothSystems, NoUnitTest, ::testing::Values(HintSystem::Linux, HintSystem::Windows));

TEST_F(WindowCoreTest, ClicksOnControlsNotOfferedStoreNothing) {
  Open();
  // "Continue" and both selectors are disabled in the Ready state; a
  // toolkit that still delivers the click (Wine does) changes nothing.
  core->Btn_ContClick();
  core->RadioButton2Click();
  loop.Drain();
  EXPECT_EQ(core->Engine()->Command(), uint32_t{Idle});
  EXPECT_EQ(core->Engine()->UnitTypeSelected(), UnitFerro);
  EXPECT_TRUE(frontEnd.states.radio1Checked);
  // "Close" in the Ready state closes at once and ends the engine.
  core->Btn_StopClick();
  EXPECT_TRUE(frontEnd.closed);
  EXPECT_EQ(core->Engine(), nullptr);
  EXPECT_FALSE(frontEnd.boxShown);
}

TEST_F(WindowCoreTest, WithoutAnEngineOnlyCloseIsOffered) {
  Open(HintSystem::Linux, [](platform::TextPane*, platform::WindowHandle) { return nullptr; });
  EXPECT_EQ(core->Engine(), nullptr);
  EXPECT_EQ(frontEnd.noEngineBoxes, 1);
  EXPECT_EQ(core->Pane().Text(), std::string(kNoEngineText) + "\r\n");
  EXPECT_FALSE(frontEnd.states.startEnabled || frontEnd.states.contEnabled);
  EXPECT_TRUE(frontEnd.states.stopEnabled);
  EXPECT_EQ(frontEnd.focus, Control::Btn_Stop);
  // A stray message or click finds no engine and changes no button.
  const ControlStates before = frontEnd.states;
  for (uint32_t message : {WM_FLASH_DONE, WM_FLASH_BUSY, WM_FLASH_WAIT}) core->FlashMessage(message);
  core->Btn_StartClick();
  EXPECT_EQ(frontEnd.states, before);
  core->Btn_StopClick();
  EXPECT_TRUE(frontEnd.closed);
}

TEST_F(WindowCoreTest, ACloseDuringTheProbesWaitsForThem) {
  core = std::make_unique<WindowCore>(frontEnd, loop, &loop, nullptr, HintSystem::Linux);
  frontEnd.core = core.get();
  core->FormShow();
  EXPECT_TRUE(core->UpdateRunning());
  EXPECT_FALSE(core->CloseRequested());
  EXPECT_FALSE(frontEnd.boxShown);  // no box over a window not yet shown
  ASSERT_TRUE(loop.RunUntil([this] { return frontEnd.closed; }));
  EXPECT_EQ(core->Engine(), nullptr);
}

}  // namespace
}  // namespace apptest
