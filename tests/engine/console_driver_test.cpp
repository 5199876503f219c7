// The console driver: it runs the engine from a stored command to rest, the
// state and the outcome then read as a window would have seen them.
#include "engine/console_driver.h"

#include "engine_test_support.h"

namespace {

using ConsoleDriverTest = enginetest::EngineFixture;

TEST_F(ConsoleDriverTest, IdleEngineRestsAtOnce) {
  ConsoleDriver console;
  CZELKflash engine(&pane, console.Handle());
  console.RunUntilIdle(engine);
  EXPECT_EQ(engine.Command(), Idle);
  EXPECT_EQ(engine.Outcome().result, UpdateResult::None);
}

// With no unit attached "Start" runs to its end: the engine rests with the
// failure told, and the next command runs as the first did.
TEST_F(ConsoleDriverTest, EachStoredCommandRunsToRest) {
  ConsoleDriver console;
  CZELKflash engine(&pane, console.Handle());
  for (int run = 0; run < 2; ++run) {
    Press(engine, Start);
    console.RunUntilIdle(engine);
    EXPECT_EQ(engine.Command(), Idle);
    EXPECT_EQ(engine.Outcome().result, UpdateResult::Failed);
    EXPECT_EQ(engine.Outcome().layer, FailedLayer::SerialOpen);
  }
  Press(engine, Finish);
  console.RunUntilIdle(engine);
  EXPECT_EQ(engine.Command(), Idle);
}

}  // namespace
