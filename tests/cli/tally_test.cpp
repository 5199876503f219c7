// A run's units counted, the exit status of several, and the summary.
#include "cli/tally.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/unit_variants.h"

namespace {

// Folds the exit codes of several units into one and lays out the summary table, both from
// hand-made ends. The status is reached two ways, from a list of codes and by adding ends to a
// Tally, and the two must agree. Among the codes 1 outranks 2, 2 outranks 3, and 3 outranks 0. The
// table test compares the full text, so column widths and spacing count too.
TEST(Tally, ExitStatusIsZeroOnlyWhenEveryUnitVerified) {
  struct Case {
    std::vector<int> statuses;
    int expected;
  };
  // A code outside 0 to 3 weighs as a failure, so {0, 130} gives 1, and an empty list gives 1
  // rather than success.
  const Case cases[] = {
      {{0, 0, 0}, 0}, {{0, 3}, 3}, {{3, 2, 0}, 2}, {{2, 1, 3}, 1}, {{0, 130}, 1}, {{3, 3}, 3}, {{}, 1}, {{2}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kqcli::RackExitStatus(c.statuses), c.expected) << ::testing::PrintToString(c.statuses);
    kqcli::Tally tally;
    for (int status : c.statuses) {
      kqcli::UnitRunEnd end;
      end.exitCode = status;
      tally.Add(end);
    }
    EXPECT_EQ(tally.ExitStatus(), c.expected);
  }
}

kqcli::SummaryRow Row(const std::string& label, int exitCode, double seconds, uint32_t build) {
  kqcli::SummaryRow row;
  row.unit.variant = &kVariantFerro;
  row.unit.label = label;
  row.end.exitCode = exitCode;
  row.end.seconds = seconds;
  row.end.outcome.buildRead = true;
  row.end.outcome.build = build;
  // Tells apart two units that both end with 2: false gives "build 12 is not 13", true gives
  // "flash differs from the image".
  row.end.outcome.buildExpected = build == 13;
  return row;
}

// Each unit that did not verify says why; a --check's short time shows.
TEST(Tally, SummaryHasATimeAndAReasonForEveryUnit) {
  // The control byte in the last label is printed as the four characters \x1b, which makes it 7
  // wide, like CHECKED and DIFFERS.
  std::vector<kqcli::SummaryRow> rows = {Row("OK", 0, 2.84, 13), Row("CHECKED", 3, 0.021, 13),
                                         Row("OLD", 2, 0.4, 12), Row("DIFFERS", 2, 1.5, 13), Row("BAD\x1b", 1, 3.0, 12)};
  rows[4].end.error = "*** Error (OKQ) *** : Risc cmd NACK response recieved *** ";
  // The prefix this adds counts towards the limit on the reason, which is cut to 72 characters,
  // the three dots included.
  rows[4].end.flashIncomplete = true;
  EXPECT_EQ(kqcli::SummaryText(rows),
            "unit     variant   build before  result              time    reason\n"
            "OK       KQ Ferro  13            verified            2.8 s\n"
            "CHECKED  KQ Ferro  13            build_current       21 ms   --check: build 13 is current, flash not read\n"
            "OLD      KQ Ferro  12            programming_needed  400 ms  build 12 is not 13: programming not taken\n"
            "DIFFERS  KQ Ferro  13            programming_needed  1.5 s   flash differs from the image: programming not taken\n"
            "BAD\\x1b  KQ Ferro  12            failed              3.0 s   flash incomplete: *** Error (OKQ) *** : Risc cmd "
            "NACK response reciev...\n");
}

}  // namespace
