// The toolkit-free pieces of the window: the rules table, the hints, the
// layout's geometry, the saved log, the pane's changes, the worker.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/core/engine_worker.h"
#include "app/core/log_file.h"
#include "app/core/pane_model.h"
#include "app/core/unit_hint.h"
#include "app/core/window_layout.h"
#include "app/core/window_rules.h"
#include "engine/CUSB_Flash.h"
#include "tests/app/core/window_test_loop.h"

namespace {

using layout::Control;

// One call of AfterMessage: the states and facts that go in, the states and focus that must come
// out.
struct MessageCase {
  const char* name;
  uint32_t message;
  ControlStates before;
  // In order, as the rows show: first variant found, second variant found, variant chosen
  // meanwhile.
  MessageFacts facts;
  ControlStates after;
  Control focus;
};

// Fills ControlStates by position, so the arguments must keep the order of its fields. The
// defaults check the first variant, which lets a row leave the checks out.
ControlStates States(bool start, bool cont, bool stop, bool radio1, bool radio2, bool checked1 = true,
                     bool checked2 = false) {
  return {start, cont, stop, radio1, radio2, checked1, checked2};
}

TEST(WindowRules, EachMessageSetsTheButtonsAndTheFocus) {
  // Busy turns all three buttons off and may only turn selectors on: in the second row both found
  // flags are false, yet both selectors stay enabled. On wait, the third fact decides between
  // Continue with the focus on it and no Continue with the focus on Start. An unknown message must
  // change nothing even with every fact true.
  const MessageCase cases[] = {
      {"busy from ready, both found", WM_FLASH_BUSY, States(true, false, true, false, false), {true, true, false},
       States(false, false, false, true, true), Control::Form1},
      {"busy never disables a selector nor changes its check", WM_FLASH_BUSY,
       States(true, true, true, true, true, false, true), {false, false, false},
       States(false, false, false, true, true, false, true), Control::Form1},
      {"wait offers Continue", WM_FLASH_WAIT, States(false, false, false, true, false), {true, false, false},
       States(true, true, true, true, false), Control::Btn_Cont},
      {"wait after a variant chosen meanwhile", WM_FLASH_WAIT, States(false, false, false, true, true),
       {true, true, true}, States(true, false, true, true, true), Control::Btn_Start},
      {"done", WM_FLASH_DONE, States(false, false, false, false, true), {false, true, false},
       States(true, false, true, false, true), Control::Btn_Stop},
      {"another number changes nothing", WM_USER + 103, States(false, true, false, false, true), {true, true, true},
       States(false, true, false, false, true), Control::Form1},
  };
  for (const MessageCase& c : cases) {
    // AfterMessage edits the states in place and returns the focus, so each row works on a copy.
    ControlStates states = c.before;
    EXPECT_EQ(rules::AfterMessage(c.message, states, c.facts), c.focus) << c.name;
    EXPECT_EQ(states, c.after) << c.name;
  }
}

// The found flags decide which selectors are enabled, the chosen variant which one is checked.
// With nothing found the choice is 0, which matches no variant, and the first selector stays
// checked.
TEST(WindowRules, ProbesEnableWhatWasFoundAndCheckTheChoice) {
  struct Case {
    bool foundA, foundB;
    int32_t chosen;
    ControlStates after;
  };
  const Case cases[] = {
      {true, true, UnitFerro, States(true, false, true, true, true, true, false)},
      {true, false, UnitFerro, States(true, false, true, true, false, true, false)},
      {false, true, UnitLumen, States(true, false, true, false, true, false, true)},
      {false, false, 0, States(true, false, true, false, false, true, false)},  // as laid out
  };
  for (const Case& c : cases) {
    ControlStates states;
    rules::AfterProbes(states, c.foundA, c.foundB, c.chosen);
    EXPECT_EQ(states, c.after) << c.foundA << c.foundB;
  }
}

TEST(WindowRules, AVariantClickChecksItAndWithdrawsContinue) {
  // One states object goes through all three calls, so each expectation builds on the one before.
  // Continue, withdrawn by the first click, does not come back when the first variant is chosen
  // again. WithoutEngine then takes Start away but leaves the selectors and their checks alone.
  ControlStates states = States(true, true, true, true, true);
  rules::AfterVariantClick(states, UnitLumen);
  EXPECT_EQ(states, States(true, false, true, true, true, false, true));
  rules::AfterVariantClick(states, UnitFerro);
  EXPECT_EQ(states, States(true, false, true, true, true, true, false));
  EXPECT_EQ(rules::WithoutEngine(states), Control::Btn_Stop);
  EXPECT_EQ(states, States(false, false, true, true, true, true, false));
}

TEST(UnitHint, FollowsTheReasonAndWhereTheUpdateStopped) {
  struct Case {
    const char* name;
    UpdateResult result;
    FailedLayer layer;
    // The errno value of a failed open; 0 where no port was there to open or another layer failed.
    int osError;
    UpdatePhase phase;
    bool anyUnitFound;
    HintSystem system;
    const char* says;  // a piece of the lines; empty: no lines
  };
  using R = UpdateResult;
  using L = FailedLayer;
  using P = UpdatePhase;
  const HintSystem lin = HintSystem::Linux, win = HintSystem::Windows;
  // For a failed open, osError picks the hint: with 0 it appears only if no unit was found at all,
  // while EBUSY is explained even when one was. Past the open, the phase counts: a stop in Erase
  // or Program gives the warning whether the command or the link failed, a failure in Check or
  // Verify gives no lines.
  const Case cases[] = {
      {"nothing found", R::Failed, L::SerialOpen, 0, P::None, false, lin, "install the udev rule"},
      {"nothing found on Windows", R::Failed, L::SerialOpen, 0, P::None, false, win, "Device Manager"},
      {"the other variant found", R::Failed, L::SerialOpen, 0, P::None, true, lin, ""},
      {"no permission", R::Failed, L::SerialOpen, EACCES, P::None, false, lin, "may not open its port /dev/ttyUSB0:"},
      {"held by another program", R::Failed, L::SerialOpen, EBUSY, P::None, true, win,
       "/dev/ttyUSB0 is in use by another program"},
      {"another reason", R::Failed, L::SerialOpen, EIO, P::None, false, lin, "could not be opened ("},
      {"the link failed in the check", R::Failed, L::Link, 0, P::Check, false, lin, ""},
      {"a refused erase", R::Failed, L::FlashCommand, 0, P::Erase, true, lin,
       "stopped while the flash was being erased"},
      {"a time-out while writing", R::Failed, L::FlashCommand, 0, P::Program, true, win,
       "stopped while the flash was being programmed"},
      {"the unit gone while writing", R::Failed, L::Link, 0, P::Program, true, lin, "press Start again"},
      {"the verify step failed", R::Failed, L::FlashCommand, 0, P::Verify, true, lin, ""},
      {"verified", R::Verified, L::None, 0, P::Verify, true, lin, ""},
  };
  for (const Case& c : cases) {
    UpdateOutcome outcome;
    outcome.result = c.result;
    outcome.layer = c.layer;
    outcome.osError = c.osError;
    // A port is named only in the rows whose open failed with a system error.
    outcome.device = c.osError != 0 ? "/dev/ttyUSB0" : "";
    UpdateProgress progress;
    progress.phase = c.phase;
    const std::vector<std::string> lines = WhatToCheck(outcome, progress, c.anyUnitFound, c.system);
    // An empty piece needs its own branch: find("") matches in any text, so the check at the end
    // of the loop would pass whatever the hint said.
    if (std::string(c.says).empty()) {
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    // Also guards front() below, which needs at least one line.
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines.front(), "") << c.name;  // an empty line parts it from the engine's lines
    std::string all;
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.empty() || line.rfind("  > ", 0) == 0) << c.name << ": " << line;
      // The limit includes the four characters of the "  > " prefix, so 70 are left for the text.
      EXPECT_LE(line.size(), 74u) << c.name << ": " << line;
      all += line + "\n";
    }
    EXPECT_NE(all.find(c.says), std::string::npos) << c.name << ":\n" << all;
  }
  EXPECT_EQ(NoUnitLines(HintSystem::Windows).front(), "");
  // udev belongs to Linux, so advice for Windows must not mention it.
  for (const std::string& line : NoUnitLines(HintSystem::Windows)) EXPECT_EQ(line.find("udev"), std::string::npos);
}

// The udev rule is named only for a port it covers: a unit's bridge. Any
// other device this user may not open (a pseudo-terminal) gets its owner,
// group and mode to check.
TEST(UnitHint, ThePermissionHintNamesTheRuleOnlyForAPortItCovers) {
  struct Case {
    const char* device;
    bool covers;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", true,
       {"", "  > The unit is there, but this user may not open its port /dev/ttyUSB0:",
        "  > install the udev rule 60-kq-flash.rules (see the README), then",
        "  > unplug the unit and plug it in again."}},
      {"/dev/pts/3", false,
       {"", "  > The unit is there, but this user may not open its port /dev/pts/3:",
        "  > check the device's owner, group and mode, then press Start again."}},
  };
  // Both rows fail with the same EACCES, and the test itself supplies ruleCovers instead of
  // looking at the system. Whole lines are compared, so a change of wording or of line breaks
  // shows up here too.
  for (const Case& c : cases) {
    diagnosis::RunLeft left;
    left.outcome.result = UpdateResult::Failed;
    left.outcome.layer = FailedLayer::SerialOpen;
    left.outcome.osError = EACCES;
    left.outcome.device = c.device;
    diagnosis::SystemFacts seen;
    seen.ruleCovers = c.covers;
    EXPECT_EQ(WhatToCheck(diagnosis::Diagnose(left, seen), HintSystem::Linux), c.lines) << c.device;
  }
}

TEST(WindowLayout, ControlsSitInTheirParentsAndTheTabOrderHoldsTheFocusable) {
  // InWindow answers in the window's client coordinates, whatever the control's parent, with
  // rectangles given as left, top, width, height.
  EXPECT_EQ(layout::InWindow(Control::Form1), (layout::Rect{0, 0, 572, 394}));
  EXPECT_EQ(layout::InWindow(Control::Btn_Start), (layout::Rect{297, 353, 75, 25}));
  EXPECT_EQ(layout::InWindow(Control::Memo1), (layout::Rect{17, 17, 538, 224}));
  EXPECT_EQ(layout::InWindow(Control::Image1), (layout::Rect{18, 258, 260, 120}));
  EXPECT_EQ(layout::InWindow(Control::RadioButton2), (layout::Rect{457, 304, 69, 17}));
  for (size_t i = 0; i < layout::kControlCount; ++i) {
    // Control's values must run from 0 to kControlCount - 1 without a gap, and Spec must give the
    // entry that carries the asked id.
    const auto id = static_cast<Control>(i);
    EXPECT_EQ(layout::Spec(id).id, id) << layout::Spec(id).name;
    // Every control lies inside the window's client area.
    const layout::Rect r = layout::InWindow(id);
    // 572 and 394 are Form1's size from above and must change with it. Touching the edge is
    // allowed; Btn_Start ends at 297 + 75 = 372 and 353 + 25 = 378.
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.Right() <= 572 && r.Bottom() <= 394) << layout::Spec(id).name;
  }
  EXPECT_STREQ(layout::Spec(Control::Form1).text, "Orvel-Tone KQ Flash programmer");
  EXPECT_FALSE(layout::Spec(Control::Btn_Cont).enabled);
  EXPECT_TRUE(layout::Spec(Control::RadioButton1).checked);
  EXPECT_EQ(layout::Spec(Control::Memo1).font.face, layout::Face::Mono);
}

TEST(WindowLayout, PlaceInsideTheScreen) {
  struct Case {
    layout::Rect frame, area;
    int left, top;
  };
  const layout::Rect screen{0, 0, 1024, 740};  // a panel takes the bottom 28 pixels
  // A frame that sticks out is moved, not shrunk: too far right gives 1024 - 580 = 444, too low
  // gives 740 - 420 = 320. One larger than the area goes to the area's top left corner. The last
  // area begins at 1920, so left rises from 367 to 1920 and top becomes 600 - 420 = 180.
  const Case cases[] = {
      {{367, 228, 580, 420}, screen, 367, 228},   {{600, 100, 580, 420}, screen, 444, 100},
      {{367, 400, 580, 420}, screen, 367, 320},   {{-50, -10, 580, 420}, screen, 0, 0},
      {{367, 228, 1144, 800}, screen, 0, 0},      {{367, 228, 580, 420}, {1920, 0, 800, 600}, 1920, 180},
  };
  for (const Case& c : cases) {
    // No row expects -1, so a result that is never written fails.
    int left = -1, top = -1;
    layout::PlaceInside(c.frame, c.area, left, top);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(top, c.top);
  }
}

TEST(SavedLog, NameHasTheDateAndTimeAndTheTextTakesLineFeeds) {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 14;
  when.tm_min = 2;
  when.tm_sec = 33;
  EXPECT_EQ(LogFileName(when), "kq-flash-log-2024-03-05-140233.txt");
  // Only a CR directly before a line feed is removed; the lone one in the next text stays.
  EXPECT_EQ(WithLineFeeds("A\r\n\r\nB. . OK\r\n"), "A\n\nB. . OK\n");
  EXPECT_EQ(WithLineFeeds("lone\r and\n"), "lone\r and\n");
}

// ChangeFrom keeps the beginning both texts share and returns the rest of the new one. From "AB.
// \r\n" to "AB. . \r\n" the first four characters agree, so from is 4. In the last row two agree,
// "A" and CR, but the cut moves back to 1 so that the shown CR LF is not split.
TEST(PaneChange, ReplacesOnlyFromWhereTheTextsDiffer) {
  struct Case {
    const char* shown;
    const char* now;
    size_t from;
    const char* text;
  };
  const Case cases[] = {
      {"", "AB\r\n", 0, "AB\r\n"},
      {"AB\r\n", "AB\r\nC\r\n", 4, "C\r\n"},                  // a new line
      {"AB. \r\n", "AB. . \r\n", 4, ". \r\n"},               // a dot appended before the break
      {"ABxyz\r\n", "ABOK\r\n", 2, "OK\r\n"},                // a replacement
      {"AB\r\nC\r\n", "", 0, ""},                            // cleared
      {"AB\r\n", "AB\r\n", 4, ""},                           // nothing new
      {"A\r\n", "A\rX", 1, "\rX"},                           // never between CR and LF
  };
  for (const Case& c : cases) {
    const PaneModel::TailChange change = PaneModel::ChangeFrom(c.shown, c.now);
    EXPECT_EQ(change.from, c.from) << c.shown << " -> " << c.now;
    EXPECT_EQ(change.text, c.text) << c.shown << " -> " << c.now;
    // The rule a pane depends on: the shown text cut at from, plus the change, is exactly the new
    // text.
    EXPECT_EQ(std::string(c.shown).substr(0, change.from) + change.text, c.now);
  }
}

TEST(EngineWorkerCore, ReturnsOnTheWindowsThreadBehindWhatTheJobPosted) {
  apptest::TestLoop loop;
  std::vector<std::string> order;
  loop.onMessage = [&](uint32_t message) { order.push_back("message " + std::to_string(message)); };
  EngineWorker worker(loop);
  const std::thread::id here = std::this_thread::get_id();
  std::thread::id ranOn;
  bool returned = false;
  ASSERT_TRUE(worker.Start(
      [&] {
        ranOn = std::this_thread::get_id();
        loop.Post(WM_FLASH_BUSY, 0, 0);
        loop.Post(WM_FLASH_WAIT, 0, 0);
      },
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), here);
        // The worker is already idle when the return runs, not only after it.
        EXPECT_FALSE(worker.Busy());
        order.push_back("returned");
        returned = true;
      }));
  // True even if the job has ended by now: the worker stays busy until the loop runs the return,
  // and the loop has not run yet.
  EXPECT_TRUE(worker.Busy());
  EXPECT_FALSE(worker.Start([] {}, [] {}));  // one job at a time
  ASSERT_TRUE(loop.RunUntil([&] { return returned; }));
  // Read only after the return has run, when the job can no longer be writing it.
  EXPECT_NE(ranOn, here);
  // WM_USER is 1024, so these are WM_USER + 100 and + 101. The return comes last because it is
  // queued behind what the job posted.
  EXPECT_EQ(order, (std::vector<std::string>{"message 1124", "message 1125", "returned"}));
}

TEST(EngineWorkerCore, AReturnQueuedBeforeStopIsDroppedAndAnExceptionReachesTheWindowsThread) {
  apptest::TestLoop loop;
  bool thenRan = false;
  {
    // This worker is destroyed at the end of the block, before the loop drains, so its queued
    // return must not run afterwards.
    EngineWorker worker(loop);
    ASSERT_TRUE(worker.Start([] {}, [&] { thenRan = true; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the return is queued by now
    // Stop is final: the return is dropped although it is already queued, and a later Start is
    // refused.
    worker.Stop();
    EXPECT_FALSE(worker.Busy());
    EXPECT_FALSE(worker.Start([] {}, [] {}));
  }
  loop.Drain();
  EXPECT_FALSE(thenRan);

  EngineWorker worker(loop);
  // An exception that leaves a std::thread's function ends the program, so the worker has to catch
  // it and hand it over to this thread.
  ASSERT_TRUE(worker.Start([] { throw std::runtime_error("step failed"); }, [&] { thenRan = true; }));
  std::string caught;
  for (int i = 0; i < 1000 && caught.empty(); ++i) {
    try {
      // The job's exception comes out of Drain on this thread. When the job ends is not known, so
      // the loop polls, for about 1000 times 5 ms, or 5 seconds, at most.
      loop.Drain();
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(caught, "step failed");
  EXPECT_FALSE(thenRan);
  // A job that threw skips its return but still frees the worker.
  EXPECT_FALSE(worker.Busy());
}

}  // namespace
