// The update state machine on its own: every row of the idle table, the
// illegal step numbers, no unit, no window, and an engine without a link.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "images/images.h"

namespace {

using enginetest::kError;
using enginetest::Log;

// Logs are compared whole, so the blanks at the ends of these texts count.
const std::string kIllegal = "*** Error (FLASH) *** : Illegal program state entered *** ";
const std::string kNoLink = "*** Error (FLASH) *** : No link to the unit available *** ";
const std::string kNoRegistry = "*** Error (USB) *** : Cannot access the KQ16 Registry parameters ***";
const std::string kLooking = "--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . ";

// A window that only queues, and notes the engine's state when each message
// is posted, to show that the new state is stored first.
class RecordingWindow : public platform::MessageTarget {
 public:
  struct Entry {
    uint32_t message;
    uint32_t stateAtPost;
    uintptr_t wParam;
    intptr_t lParam;
  };
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    // The all-ones value stands in while no engine is set. No row has it as commandAfter, so it
    // cannot pass for a stored state.
    posted.push_back({message, engine ? engine->Command() : 0xFFFFFFFFu, wParam, lParam});
  }
  // Not owned, and set only after construction, since the engine's constructor itself needs the
  // window's address.
  const CZELKflash* engine = nullptr;
  std::vector<Entry> posted;
};

// One row: the command and NextStep before a single OnIdle call, then what that call must leave
// behind. Of the rows below only "start" changes NextStep, from 3 to 0.
struct IdleRow {
  const char* name;
  uint32_t command;
  int32_t nextStep;
  uint32_t commandAfter;
  bool doneAfter;
  uint32_t message;  // 0: none
  int32_t nextStepAfter;
  std::string log;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const IdleRow& c, std::ostream* os) { *os << c.name; }

class IdleTableTest : public enginetest::EngineFixture,
                      public ::testing::WithParamInterface<IdleRow> {};

// Calls OnIdle once instead of running to rest, so an intermediate state such as Run or Finish can
// be seen before the next call replaces it.
TEST_P(IdleTableTest, OneCallMakesOneTransition) {
  const IdleRow& row = GetParam();
  RecordingWindow window;
  CZELKflash engine(&pane, &window);
  window.engine = &engine;
  NextStep = row.nextStep;
  engine.SetCommand(row.command);

  // Passed in as true, as RecordingDriver does. The engine clears it to ask for another call, even
  // when it has just moved to Idle; only the "idle" row leaves it true.
  bool done = true;
  engine.OnIdle(nullptr, done);

  EXPECT_EQ(engine.Command(), row.commandAfter);
  EXPECT_EQ(done, row.doneAfter);
  EXPECT_EQ(NextStep, row.nextStepAfter);
  EXPECT_EQ(pane.Visible(), row.log);
  if (row.message == 0) {
    EXPECT_TRUE(window.posted.empty());
  } else {
    ASSERT_EQ(window.posted.size(), 1u);
    EXPECT_EQ(window.posted[0].message, row.message);
    EXPECT_EQ(window.posted[0].stateAtPost, row.commandAfter);
    EXPECT_EQ(window.posted[0].wParam, 0u);
    EXPECT_EQ(window.posted[0].lParam, 0);
  }
  EXPECT_FALSE(engine.Port()->IsOpen());
}

// Commands without a row of their own, such as 6 and the largest value, fall back to Idle with no
// message and no log. The Run row uses step 1, which names no step, so the call ends without
// opening the port.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdleTableTest,
    ::testing::Values(
        IdleRow{"idle", Idle, 3, Idle, true, 0, 3, ""},
        IdleRow{"start", Start, 3, Run, false, WM_FLASH_BUSY, 0, ""},
        IdleRow{"continue", Continue, 3, Run, false, WM_FLASH_BUSY, 3, ""},
        IdleRow{"run_illegal", Run, 1, Finish, false, 0, 1, Log({kIllegal})},
        IdleRow{"wait", Wait, 2, Idle, false, WM_FLASH_WAIT, 2, ""},
        IdleRow{"finish", Finish, 2, Idle, false, WM_FLASH_DONE, 2, ""},
        IdleRow{"six", 6, 2, Idle, false, 0, 2, ""},
        IdleRow{"largest", 0xFFFFFFFFu, 2, Idle, false, 0, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The legal steps are 0, 2 and 3, so the values lie between them, just outside them and at the
// negative limit.
class IllegalStepTest : public enginetest::EngineFixture,
                        public ::testing::WithParamInterface<int32_t> {};

TEST_P(IllegalStepTest, PrintsTheStateLineAndEnds) {
  CZELKflash engine(&pane, driver.Handle());
  NextStep = GetParam();
  // "Start" would set NextStep to 0 and lose the value under test; "Continue" keeps it.
  Press(engine, Continue);
  // Four calls: Continue to Run posts BUSY, Run to Finish prints the line, Finish to Idle posts
  // DONE, and the last finds Idle and leaves done true. The move to Finish posts nothing, hence
  // two messages.
  EXPECT_EQ(RunToRest(engine), (std::vector<uint32_t>{WM_FLASH_BUSY, WM_FLASH_DONE}));
  EXPECT_EQ(pane.Visible(), Log({kIllegal}));
  EXPECT_EQ(NextStep, GetParam());
  // The number counts printed step headers, and the illegal-state line is not one. After the
  // single header of NoUnitTest it is 2.
  EXPECT_EQ(engine.StepNumber(), 1);
}

INSTANTIATE_TEST_SUITE_P(Values, IllegalStepTest, ::testing::Values(1, -1, 4, 5, INT32_MIN));

class NoUnitTest : public enginetest::EngineFixture,
                   public ::testing::WithParamInterface<bool> {};

// Without a unit the check step stops after its first header; the machine
// passes through Finish. A null window gets the same lines and no message.
TEST_P(NoUnitTest, StartReportsTheMissingUnit) {
  const bool withWindow = GetParam();
  CZELKflash engine(&pane, withWindow ? driver.Handle() : nullptr);
  Press(engine, Start);
  const std::vector<uint32_t> messages = RunToRest(engine);

  EXPECT_EQ(pane.Visible(), Log({kLooking + kError, kNoRegistry}));
  if (withWindow) {
    EXPECT_EQ(messages, (std::vector<uint32_t>{WM_FLASH_BUSY, WM_FLASH_DONE}));
  } else {
    EXPECT_TRUE(messages.empty());
  }
  EXPECT_EQ(engine.Command(), Idle);
  // A failed step does not advance NextStep, so it still names the check step.
  EXPECT_EQ(NextStep, 0);
  EXPECT_EQ(engine.StepNumber(), 2);
  EXPECT_EQ(engine.GetFoundA(), 0);
  EXPECT_EQ(engine.GetFoundB(), 0);
  EXPECT_FALSE(engine.Port()->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Window, NoUnitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "posted" : "null_handle"; });

using SelectTest = enginetest::EngineFixture;

// Type 3 is selected before the unknown values are tried, so that a fall back to the default 2
// would show as a change.
TEST_F(SelectTest, OnlyTypesTwoAndThreeSelectAVariant) {
  CZELKflash engine(&pane, driver.Handle());
  EXPECT_EQ(engine.UnitTypeSelected(), 2);
  EXPECT_EQ(engine.Image(), ImageA);
  engine.SelectUnitType(3);
  EXPECT_EQ(engine.UnitTypeSelected(), 3);
  EXPECT_EQ(engine.Image(), ImageB);
  for (int32_t other : {1, 0, 4, -2}) {
    engine.SelectUnitType(other);
    EXPECT_EQ(engine.UnitTypeSelected(), 3) << other;
    EXPECT_EQ(engine.Image(), ImageB) << other;
  }
  engine.SelectUnitType(2);
  EXPECT_EQ(engine.Image(), ImageA);
  EXPECT_EQ(pane.Text(), "");
}

TEST_F(SelectTest, ProbeOfAnUnknownTypeOpensNothing) {
  CZELKflash engine(&pane, driver.Handle());
  EXPECT_EQ(engine.ProbeUnit(1), 0);
  EXPECT_EQ(engine.ProbeUnit(4), 0);
  EXPECT_FALSE(engine.Port()->IsOpen());
  EXPECT_EQ(pane.Text(), "");
}

using NoLinkTest = enginetest::EngineFixture;

// An engine whose link could not be created still runs "Start" and reports
// the missing link where the check step would have used it.
TEST_F(NoLinkTest, StartReportsTheMissingLink) {
  CZELKflash engine(&pane, driver.Handle(), enginetest::WithoutLink());
  ASSERT_EQ(engine.Port(), nullptr);
  // Types 2 and 3 are known, so these calls get past the type check and must cope with the null
  // link, answering "not found".
  EXPECT_EQ(engine.ProbeUnit(2), 0);
  EXPECT_EQ(engine.ProbeUnit(3), 0);

  Press(engine, Start);
  EXPECT_EQ(RunToRest(engine), (std::vector<uint32_t>{WM_FLASH_BUSY, WM_FLASH_DONE}));
  EXPECT_EQ(pane.Visible(), Log({kLooking + kError, kNoLink}));
  EXPECT_EQ(NextStep, 0);
  EXPECT_EQ(engine.GetFoundA(), 0);
  EXPECT_EQ(engine.GetFoundB(), 0);
  // The missing link is told apart from a missing unit: layer Memory with cause Host here, layer
  // SerialOpen when no port is there. The error text equals the last log line.
  const UpdateOutcome outcome = engine.Outcome();
  EXPECT_EQ(outcome.result, UpdateResult::Failed);
  EXPECT_EQ(outcome.layer, FailedLayer::Memory);
  EXPECT_EQ(outcome.cause, FailureCause::Host);
  EXPECT_EQ(outcome.errorText, kNoLink);
}

TEST_F(NoLinkTest, VerifyAndProgramReportTheMissingLink) {
  CZELKflash engine(&pane, driver.Handle(), enginetest::WithoutLink());
  pane.AddLine("earlier line");
  // No "Start" runs in this test, so the log position is set by hand to the end of the earlier
  // line, where the steps' output is expected to follow.
  creport::caretPosition = pane.CaretPosition();

  // Without a link the check step cannot succeed and lead on to verification, so the step is
  // chosen directly; 2 verifies and 3 programs.
  NextStep = 2;
  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), (std::vector<uint32_t>{WM_FLASH_BUSY, WM_FLASH_DONE}));
  // "Continue" does not clear the pane, so the second failure adds to the first. With no header of
  // its own, its "ERROR " lands at the end of the verify step's error line, and its text takes the
  // next line.
  NextStep = 3;
  Press(engine, Continue);
  EXPECT_EQ(RunToRest(engine), (std::vector<uint32_t>{WM_FLASH_BUSY, WM_FLASH_DONE}));

  // the program step prints no header before it needs the link
  EXPECT_EQ(pane.Visible(), Log({"earlier line", "--STEP1--: Verifying Flash Image " + kError,
                                 kNoLink + kError, kNoLink}));
  EXPECT_EQ(NextStep, 3);
  EXPECT_EQ(engine.Programmed(), 0);
}

}  // namespace
