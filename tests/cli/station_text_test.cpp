// The lines a station shows the operator: each unit's end with why and
// what to do, the running tally, and what it watches for.
#include "cli/modes/station_text.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/outputs/tally.h"
#include "product/variant_choice.h"

namespace {

// Compares whole lines, newline included, against ends built by hand, so no engine runs and no
// port opens. End gives Verified for exit code 0 and Failed for the rest; the tests then set the
// fields that steer the wording, such as the cause, the state of the flash or the command that
// finishes it. The tally test feeds such ends to a StationTally in the order the runs ended and
// reads it back twice, as counts for the line and as last runs for the exit status. FirstAttempt
// has to be asked before Add, because it hands out the run's number.
kqcli::UnitEnd End(int exitCode, double seconds) {
  kqcli::UnitEnd end;
  end.status = exitCode;
  end.seconds = seconds;
  end.outcome.result = exitCode == 0 ? UpdateResult::Verified : UpdateResult::Failed;
  return end;
}

TEST(StationText, EachEndSaysWhyAndWhatToDo) {
  kqcli::UnitEnd verified = End(0, 4.56);
  kqcli::UnitEnd removed = End(1, 2.34);
  // The error already speaks of the incomplete flash, so this line gets no "flash incomplete:"
  // before it, and finishAction stands where advice drawn from the cause would.
  removed.removed = removed.flashIncomplete = true;
  removed.error = "removed during programming: the flash is incomplete";
  removed.finishAction = "plug it in again: the station updates it";
  kqcli::UnitEnd line = End(1, 1.2);
  line.outcome.cause = FailureCause::Line;
  // The error text ends in a space, yet the expected line reads "reception; check its cable": the
  // space has to go before the advice is joined on.
  line.error = "*** Error (SER) *** : TIMEOUT during data reception ";
  kqcli::UnitEnd incomplete = line;
  // With the same error and cause, this flag alone adds "flash incomplete:" and turns "check its
  // cable" into "keep it powered".
  incomplete.flashIncomplete = true;
  kqcli::UnitEnd refused = End(1, 1.5);
  refused.outcome.cause = FailureCause::Refused;
  refused.error = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";
  kqcli::UnitEnd notTaken = End(2, 0.25);
  // Replaces the Failed that End set for code 2. The build read, 12, then supplies the reason
  // "build 12 is not 13".
  notTaken.outcome.result = UpdateResult::ProgrammingOffered;
  notTaken.outcome.buildRead = true;
  notTaken.outcome.build = 12;
  kqcli::UnitEnd stopped = End(130, 3.0);
  stopped.interrupted = stopped.flashIncomplete = true;
  stopped.finishCommand = "kq-flash-cli --serial 'A B' --yes";
  kqcli::UnitEnd stoppedInside = stopped;  // a simulated unit: no command reaches it
  // With no command to offer, the line stops after "the flash is incomplete" instead of ending in
  // an empty "finish it with".
  stoppedInside.finishCommand.clear();

  const struct {
    // A reference to a local above, not a copy: the ends must outlive the table, and a later
    // change to one would show in its case.
    const kqcli::UnitEnd& end;
    const char* line;
  } cases[] = {
      {verified, "[SN] verified in 4.6 s\n"},
      {removed,
       "[SN] failed in 2.3 s: removed during programming: the flash is incomplete; plug it in again: the station "
       "updates it\n"},
      {line,
       "[SN] failed in 1.2 s: *** Error (SER) *** : TIMEOUT during data reception; check its cable, then unplug it "
       "and plug it in again: the station updates it\n"},
      {incomplete,
       "[SN] failed in 1.2 s: flash incomplete: *** Error (SER) *** : TIMEOUT during data reception; keep it powered, "
       "unplug it and plug it in again: the station updates it\n"},
      {refused,
       "[SN] failed in 1.5 s: *** Error (OKQ) *** : Risc cmd NACK response recieved ***; unplug it and plug it in "
       "again: the station updates it\n"},
      {notTaken, "[SN] programming needed in 250 ms: build 12 is not 13: programming not taken; the station programs "
                 "only with --yes\n"},
      {stopped, "[SN] interrupted in 3.0 s; the flash is incomplete: finish it with kq-flash-cli --serial 'A B' --yes\n"},
      {stoppedInside, "[SN] interrupted in 3.0 s; the flash is incomplete\n"},
  };
  // Times are rounded for reading: 4.56 gives "4.6 s", while 0.25, under a second, gives "250 ms".
  for (const auto& c : cases) EXPECT_EQ(kqcli::EndLine("[SN] ", c.end), c.line);
}

// A station's units counted by their last run, its runs apart; the status
// follows the units.
TEST(StationText, TallyByUnitAndByRun) {
  kqcli::UnitEnd failed = End(1, 2.0);
  kqcli::UnitEnd verified = End(0, 4.0);
  kqcli::UnitEnd secondAttempt = End(0, 4.0);
  // Counts within the one run, so a unit that was never re-plugged still shows "(1 after a retry
  // or re-plug)".
  secondAttempt.attempt = 2;
  kqcli::UnitEnd current = End(3, 0.1);
  // Status 3 with this result is counted as "build current", neither verified nor failed.
  current.outcome.result = UpdateResult::VerificationOffered;
  kqcli::UnitEnd stopped = End(130, 1.0);
  // End left the result at Failed for 130; this flag takes precedence, and the unit counts as
  // interrupted with 0 failed.
  stopped.interrupted = true;
  struct Case {
    const char* name;
    // Order matters, as a unit's later run replaces its earlier one in the unit counts. B failed
    // and then verified counts as verified, while its failure stays in "4 runs: 1 failed".
    std::vector<std::pair<std::string, kqcli::UnitEnd>> runs;
    const char* line;  // with one unit running
    int status;
  };
  const Case cases[] = {
      {"a unit failed, then finished on re-plug",
       {{"A", verified}, {"B", failed}, {"C", verified}, {"B", verified}},
       "station: 3 units: 3 verified (1 after a retry or re-plug), 0 failed; 4 runs: 1 failed; 1 running\n", 0},
      {"verified at the second attempt",
       {{"A", secondAttempt}, {"B", failed}},
       "station: 2 units: 1 verified (1 after a retry or re-plug), 1 failed; 2 runs: 1 failed; 1 running\n", 1},
      {"verified, then re-plugged and verified again",
       {{"A", verified}, {"A", verified}}, "station: 1 unit: 1 verified, 0 failed; 2 runs; 1 running\n", 0},
      {"verified, then failed on re-plug", {{"A", verified}, {"A", failed}},
       "station: 1 unit: 0 verified, 1 failed; 2 runs: 1 failed; 1 running\n", 1},
      {"current, stopped", {{"A", current}, {"B", stopped}},
       "station: 2 units: 0 verified, 0 failed, 1 build current, 1 interrupted; 2 runs: 1 build current, 1 "
       "interrupted; 1 running\n",
       1},
      {"none", {}, "station: 0 units: 0 verified, 0 failed; 0 runs; 1 running\n", 1},
  };
  for (const Case& c : cases) {
    kqcli::StationTally tally;
    // Numbered as the station numbers them: a run's attempts go on from the
    // unit's runs before it (an end's attempt here counts within its run).
    for (auto [unit, end] : c.runs) {
      // The binding is a copy, so the shared ends stay as they were. B's second run gets 1 + 2 - 1
      // = 2. The number alone does not make a retry: A verified twice also reaches 2 but expects
      // no "after a retry" note.
      end.attempt += tally.FirstAttempt(unit) - 1;
      tally.Add(unit, end);
    }
    // The running count comes from the caller, which is why even the case without runs says "1
    // running".
    EXPECT_EQ(kqcli::TallyLine(tally.Counts(), 1), c.line) << c.name;
    kqcli::Tally lastRuns;
    // Hands over one end per unit, so a failure made good by a later run no longer affects the
    // status; with no units the status is 1.
    tally.AddLastRuns(lastRuns);
    EXPECT_EQ(lastRuns.ExitStatus(), c.status) << c.name;
  }
  kqcli::StationTally numbering;
  EXPECT_EQ(numbering.FirstAttempt("A"), 1);
  numbering.Add("A", secondAttempt);
  EXPECT_EQ(numbering.FirstAttempt("A"), 3) << "past the retried run's two attempts";
  EXPECT_EQ(numbering.FirstAttempt("B"), 1);
  EXPECT_EQ(numbering.FirstAttempt("B"), 2) << "a run begun and not yet ended keeps its number";
  kqcli::StationTally one;
  one.Add("A", verified);
  EXPECT_EQ(kqcli::ClosingLine(one.Counts()), "station ended: 1 unit: 1 verified, 0 failed; 1 run\n");
}

// Looks for a fragment only, leaving the rest of the line free to change. "every KQ Lumen unit"
// does not occur in the text for both variants, so the second check would notice a choice that was
// ignored.
TEST(StationText, WhatItWatches) {
  EXPECT_NE(kqcli::WatchingLine(VariantChoice::Either()).find("every KQ Ferro and KQ Lumen unit"), std::string::npos);
  EXPECT_NE(kqcli::WatchingLine(VariantChoice::Of(kVariantLumen)).find("every KQ Lumen unit"), std::string::npos);
}

}  // namespace
