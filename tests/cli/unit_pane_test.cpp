// A unit's log among several: whole lines, marked, once complete.
#include "cli/outputs/unit_pane.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/cli/pipe_capture.h"

namespace {

TEST(UnitPane, LinesGoOutWholeAndMarkedOnceComplete) {
  clitest::Pipe pipe;
  {
    kqcli::SharedOutput output(pipe.WriteEnd());
    kqcli::UnitPane a(output, "[A] ");
    kqcli::UnitPane b(output, "[B] ");
    a.AddLine("--STEP1--: Looking ");
    a.PlaceCaret(a.CaretPosition() - 2);
    a.ReplaceSelection(". . OK    ");
    b.AddLine("--STEP1--: Looking ");
    a.AddLine("");  // completes A's first line
    b.EndLine();
    a.EndLine();
    a.EndLine();  // nothing more
  }
  EXPECT_EQ(pipe.Drain(), "[A] --STEP1--: Looking . . OK    \n[B] --STEP1--: Looking \n[A] \n");
}

}  // namespace
