// The lines a station shows the operator: each unit's end with why and
// what to do, the running tally, and what it watches for.
#include "cli/modes/station_text.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "product/variant_choice.h"

namespace {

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
  removed.removed = removed.flashIncomplete = true;
  removed.error = "removed during programming: the flash is incomplete";
  removed.finishAction = "plug it in again: the station updates it";
  kqcli::UnitEnd line = End(1, 1.2);
  line.outcome.cause = FailureCause::Line;
  line.error = "*** Error (SER) *** : TIMEOUT during data reception ";
  kqcli::UnitEnd incomplete = line;
  incomplete.flashIncomplete = true;
  kqcli::UnitEnd refused = End(1, 1.5);
  refused.outcome.cause = FailureCause::Refused;
  refused.error = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";
  kqcli::UnitEnd notTaken = End(2, 0.25);
  notTaken.outcome.result = UpdateResult::ProgrammingOffered;
  notTaken.outcome.buildRead = true;
  notTaken.outcome.build = 12;
  kqcli::UnitEnd stopped = End(130, 3.0);
  stopped.interrupted = stopped.flashIncomplete = true;
  stopped.finishCommand = "kq-flash-cli --serial 'A B' --yes";

  const struct {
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
  };
  for (const auto& c : cases) EXPECT_EQ(kqcli::EndLine("[SN] ", c.end), c.line);
}

TEST(StationText, TallyAndWhatItWatches) {
  std::map<std::string, int> counts = {{"verified", 3}, {"failed", 1}, {"programming_needed", 0}};
  EXPECT_EQ(kqcli::TallyLine(counts, 2), "station: 3 verified, 1 failed, 2 running\n");
  counts["interrupted"] = 1;
  counts["build_current"] = 2;
  EXPECT_EQ(kqcli::TallyLine(counts, 0), "station: 3 verified, 1 failed, 2 build current, 1 interrupted, 0 running\n");
  EXPECT_EQ(kqcli::TallyLine({}, 0), "station: 0 verified, 0 failed, 0 running\n");
  EXPECT_NE(kqcli::WatchingLine(VariantChoice::Either()).find("every KQ Ferro and KQ Lumen unit"), std::string::npos);
  EXPECT_NE(kqcli::WatchingLine(VariantChoice::Of(kVariantLumen)).find("every KQ Lumen unit"), std::string::npos);
}

}  // namespace
