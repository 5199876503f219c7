// The console driver: messages reach the front end between transitions, in
// order, with the engine already in its new state; a stop request ends the
// loop between two transitions.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine_test_support.h"

namespace {

using ConsoleDriverTest = enginetest::EngineFixture;

TEST_F(ConsoleDriverTest, IdleEngineRestsAtOnce) {
  CZELKflash engine(&pane, driver.Handle());
  int calls = 0;
  EXPECT_TRUE(driver.RunUntilIdle(engine, [&](uint32_t) { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(engine.Command(), Idle);
}

TEST_F(ConsoleDriverTest, MessagesArriveAfterTheTransitionInOrder) {
  CZELKflash engine(&pane, driver.Handle());
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // message, engine state when handled
  Press(engine, Start);
  EXPECT_TRUE(driver.RunUntilIdle(engine, [&](uint32_t m) { seen.emplace_back(m, engine.Command()); }));
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{WM_FLASH_BUSY, FlashCommand::Run},
                                                               {WM_FLASH_DONE, Idle}};
  EXPECT_EQ(seen, expected);
}

TEST_F(ConsoleDriverTest, EmptyHandlerIsAllowed) {
  CZELKflash engine(&pane, driver.Handle());
  Press(engine, Finish);
  EXPECT_TRUE(driver.RunUntilIdle(engine, nullptr));
  EXPECT_EQ(driver.Drain(nullptr), 0u);
}

TEST_F(ConsoleDriverTest, StopBeforeTheLoopMakesNoTransition) {
  CZELKflash engine(&pane, driver.Handle());
  driver.RequestStop();
  Press(engine, Start);
  EXPECT_FALSE(driver.RunUntilIdle(engine, nullptr));
  EXPECT_EQ(engine.Command(), Start);
  EXPECT_TRUE(driver.StopRequested());

  driver.ClearStop();
  EXPECT_TRUE(driver.RunUntilIdle(engine, nullptr));
  EXPECT_EQ(engine.Command(), Idle);
}

// A front end that stops on "busy" leaves the step unrun; storing Finish and
// running again closes the update with "done".
TEST_F(ConsoleDriverTest, StopFromTheHandlerEndsBeforeTheStep) {
  CZELKflash engine(&pane, driver.Handle());
  Press(engine, Start);
  std::vector<uint32_t> messages;
  EXPECT_FALSE(driver.RunUntilIdle(engine, [&](uint32_t m) {
    messages.push_back(m);
    if (m == WM_FLASH_BUSY) driver.RequestStop();
  }));
  EXPECT_EQ(messages, std::vector<uint32_t>{WM_FLASH_BUSY});
  EXPECT_EQ(engine.Command(), FlashCommand::Run);
  EXPECT_EQ(pane.Text(), "");

  driver.ClearStop();
  engine.SetCommand(Finish);
  EXPECT_EQ(RunToRest(engine), std::vector<uint32_t>{WM_FLASH_DONE});
  EXPECT_EQ(pane.Text(), "");
}

}  // namespace
