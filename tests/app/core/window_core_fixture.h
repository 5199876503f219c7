#pragma once
// A WindowCore on the test loop, with the real engine; discovery sees only
// the added ports, so a real unit on this machine is never touched.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/core/window_core.h"
#include "tests/app/core/window_test_loop.h"
#include "tests/support/fresh_engine_state.h"

namespace apptest {

class WindowCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_.emplace(); }
  void TearDown() override {
    core.reset();
    fresh_.reset();
  }

  // Creates the core and shows the window: the probes run, then it appears.
  void Open(HintSystem hints = HintSystem::Linux, const EngineFactory& make = nullptr) {
    core = std::make_unique<WindowCore>(frontEnd, loop, &loop, make, hints);
    frontEnd.core = core.get();
    loop.onMessage = [this](uint32_t message) { core->FlashMessage(message); };
    core->FormShow();
    ASSERT_TRUE(loop.RunUntil([this] { return frontEnd.shown; }));
  }
  bool Stopped() const { return !core->UpdateRunning() && core->Engine()->Command() == Idle; }
  // Until the update waits or has ended, or the window has closed.
  bool RunToRest() {
    return loop.RunUntil(
        [this] { return frontEnd.closed || (core->Engine() && Stopped() && frontEnd.states.startEnabled); });
  }

  TestLoop loop;
  TestFrontEnd frontEnd{loop};
  std::unique_ptr<WindowCore> core;

 private:
  std::optional<kqtest::FreshEngineState> fresh_;
};

}  // namespace apptest
