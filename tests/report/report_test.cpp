/*
 * Drives CReport::Print against a text pane in memory and compares the pane's text and the two
 * counters of namespace creport after each step. NewLine writes a line with its CR LF, Append
 * inserts before that line end, and Replace first takes out what was appended since the line
 * began. The counters are shared by all CReport objects, so the fixture sets them to zero before
 * each of its tests. The last test leaves the pane aside and catches DebugTrace's lines through a
 * sink.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/text_pane.h"
#include "report/Creport.h"

namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    creport::caretPosition = 0;
    creport::appendedLength = 0;
  }
  void ExpectState(const char* text, int32_t caret, int32_t appended) {
    EXPECT_EQ(pane.Text(), text);
    EXPECT_EQ(creport::caretPosition, caret);
    EXPECT_EQ(creport::appendedLength, appended);
  }
  // Declared before the report, which is built with the pane's address.
  platform::MemoryTextPane pane;
  CReport report{&pane};
};

TEST_F(ReportTest, WorkedExampleOfTheThreeModes) {
  report.Print("AB", NewLine);
  ExpectState("AB\r\n", 4, 0);
  report.Print("xy", Append);
  // The caret stood at 4, behind the CR LF. The text goes in 2 before it, at 2, and both counters
  // grow by its length: 4 + 2 = 6 and 0 + 2 = 2.
  ExpectState("ABxy\r\n", 6, 2);
  report.Print("z", Append);
  ExpectState("ABxyz\r\n", 7, 3);
  // The 3 appended characters "xyz" make way for 2, so the caret goes from 7 to 7 - 3 + 2 = 6.
  report.Print("OK", Replace);
  ExpectState("ABOK\r\n", 6, 2);
  report.Print("C", NewLine);
  ExpectState("ABOK\r\nC\r\n", 9, 0);
}

TEST_F(ReportTest, AppendBeforeAnyLineInsertsAtPositionZero) {
  report.Print("xy", Append);
  // nothing to step back over: the text lands at 0 and the counter runs 2 ahead
  ExpectState("xy", 4, 2);
  report.Print("L", NewLine);
  // The caret is 5, the real length of the text, and not 4 + 3 = 7: NewLine does not carry the
  // earlier surplus of 2 along.
  ExpectState("xyL\r\n", 5, 0);
}

TEST_F(ReportTest, ReplaceRightAfterNewLineAddsToTheLineEnd) {
  report.Print("head", NewLine);
  // Nothing has been appended since the new line, so there is nothing to take out and "OK" is
  // inserted like an Append: 6 + 2 = 8.
  report.Print("OK", Replace);
  ExpectState("headOK\r\n", 8, 2);
}

TEST_F(ReportTest, UnknownModeActsAsNewLine) {
  report.Print("a", NewLine);
  report.Print("x", Append);
  report.Print("b", 7);
  ExpectState("ax\r\nb\r\n", 7, 0);
}

TEST_F(ReportTest, EmptyNewLineAddsAnEmptyLine) {
  report.Print("a", NewLine);
  report.Print("", NewLine);
  ExpectState("a\r\n\r\n", 5, 0);
}

TEST_F(ReportTest, ClearingThePaneStartsTheLogAnew) {
  report.Print("first line", NewLine);
  report.Print(". ", Append);
  // The counters still stand at 14 and 2 from the old text. NewLine must find its place anew,
  // giving 5 for "new" with its line end.
  pane.Clear();
  report.Print("new", NewLine);
  report.Print("OK    ", Append);
  ExpectState("newOK    \r\n", 11, 6);
}

TEST_F(ReportTest, CaretMovedBetweenOutputsChangesNothing) {
  report.Print("header ", NewLine);
  pane.PlaceCaret(2);  // a click into the pane
  // The insertion goes by the stored position, 9 - 2 = 7, not by the pane's caret at 2.
  report.Print(". ", Append);
  ExpectState("header . \r\n", 11, 2);
}

TEST_F(ReportTest, NullPaneWritesNothingAndKeepsCounters) {
  // Values other than zero, so that a reset would show as well as an advance.
  creport::caretPosition = 17;
  creport::appendedLength = 3;
  CReport silent(nullptr);
  silent.Print("x", NewLine);
  silent.Print("x", Append);
  EXPECT_EQ(creport::caretPosition, 17);
  EXPECT_EQ(creport::appendedLength, 3);
}

TEST(DebugTraceTest, FormatsOneLineAndCutsLongTexts) {
  std::vector<std::string> lines;
  platform::SetDebugSink([&](const char* line) { lines.emplace_back(line); });
  DebugTrace("[SLA]    %d) at COM%d", 1, 12);
  DebugTrace("%04x", 0xab);
  const std::string longText(300, 'x');
  DebugTrace("[SLA]  Regkey= %s", longText.c_str());
  // The sink refers to the local "lines". It is removed before the first ASSERT, whose early
  // return would otherwise leave it pointing at a dead vector.
  platform::SetDebugSink(nullptr);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[SLA]    1) at COM12");
  EXPECT_EQ(lines[1], "00ab");
  EXPECT_EQ(lines[2].size(), static_cast<size_t>(kDebugTraceSize - 1));
  EXPECT_EQ(lines[2].substr(0, 15), "[SLA]  Regkey= ");
}

}  // namespace
