// What a device reported, shown on a terminal: control characters and bytes
// that are not UTF-8 become visible escapes, the display is bounded.
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  std::string bytes;
  std::string shown;
};

const Case kCases[] = {
    {"plain", "KQ-0042", "KQ-0042"},
    {"empty", "", ""},
    {"escape sequence", "A\x1b[2J\x1b]0;title\x07", "A\\x1b[2J\\x1b]0;title\\x07"},
    {"line feed and return", "AB\nC\rD\tE", "AB\\x0aC\\x0dD\\x09E"},
    {"delete", "A\x7f", "A\\x7f"},
    {"backslash", "A\\x1b", "A\\\\x1b"},
    {"NUL inside", std::string("A\0B", 3), "A\\x00B"},
    {"UTF-8 kept", "N\xc3\xa4he \xe2\x82\xac \xf0\x9f\x94\x8c", "N\xc3\xa4he \xe2\x82\xac \xf0\x9f\x94\x8c"},
    {"C1 control as UTF-8", "A\xc2\x9b" "31m", "A\\xc2\\x9b31m"},
    {"lone bytes", "\xff\xfe", "\\xff\\xfe"},
    {"stray continuation", "A\x80", "A\\x80"},
    {"cut sequence", "A\xe2\x82", "A\\xe2\\x82"},
    {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
};

class TerminalTextCases : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalTextCases, EscapesWhatATerminalWouldActOn) {
  const Case& c = GetParam();
  EXPECT_EQ(platform::TerminalText(c.bytes), c.shown);
  // Nothing below 0x20 and no DEL is left for the terminal.
  for (char ch : platform::TerminalText(c.bytes)) {
    EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalTextCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(TerminalText, LongTextIsCutWithAMarkAndNeverInsideAnEscape) {
  const std::string longSerial(300, 'S');
  EXPECT_EQ(platform::TerminalText(longSerial, 40), std::string(37, 'S') + "...");
  EXPECT_EQ(platform::TerminalText(longSerial, 0), longSerial);  // 0: no bound
  EXPECT_EQ(platform::TerminalText(std::string(40, 'S'), 40), std::string(40, 'S'));
  // Each escape counts four: an escape that does not fit goes whole.
  EXPECT_EQ(platform::TerminalText("ABCDEF\x1b\x1b\x1b", 13), "ABCDEF\\x1b...");
  EXPECT_EQ(platform::TerminalText("ABCDEF\x1b\x1b\x1b", 12), "ABCDEF...");
  EXPECT_EQ(platform::TerminalText("ABCDEFG\x1b\x1b", 12), "ABCDEFG...");
  // A UTF-8 character counts one and is never split.
  EXPECT_EQ(platform::TerminalText("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 4),
            "\xe2\x82\xac...");
}

TEST(TerminalText, TraceLinesKeepTheirBackslashes) {
  EXPECT_EQ(platform::TerminalLine("[SLA]  Regkey= SYSTEM\\Enum\\USB\\Vid_1a4b&Pid_0005\\"),
            "[SLA]  Regkey= SYSTEM\\Enum\\USB\\Vid_1a4b&Pid_0005\\");
  EXPECT_EQ(platform::TerminalLine("[SER]  /dev/tty\x1b[2J: \xff"), "[SER]  /dev/tty\\x1b[2J: \\xff");
}

}  // namespace
