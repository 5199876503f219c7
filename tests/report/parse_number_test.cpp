#include <gtest/gtest.h>

#include "report/Creport.h"

namespace {

struct Case {
  const char* text;
  int32_t value;
};

TEST(ParseNumberTest, TableOfTexts) {
  const Case cases[] = {
      {"0", 0},       {"", 0},         {"123", 123},   {"0123", 123},  {"00012", 12},
      {"0x1F", 31},   {"0X1f", 31},    {"0h7f", 127},  {"0b101", 5},   {"0o17", 15},
      {"0q17", 15},   {"0d99", 99},    {"0z12", 12},   {"0x", 0},      {"0xG", 0},
      {"12ab", 12},   {"-5", 0},       {"7fz", 7},     {"COM7", 0},    {"000007", 7},
      {"0b102", 2},   {"0o78", 7},     {"0xffffffff", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseNumber(c.text), c.value) << "text \"" << c.text << "\"";
  }
}

TEST(ParseNumberTest, WrapsAt32Bits) {
  // 4294967296 + 5 wraps to 5; 2147483648 reads as the most negative value
  EXPECT_EQ(ParseNumber("4294967301"), 5);
  EXPECT_EQ(ParseNumber("2147483648"), INT32_MIN);
  EXPECT_EQ(ParseNumber("0x100000001"), 1);
}

TEST(ParseNumberTest, BytesAbove0x7FEndTheNumber) {
  EXPECT_EQ(ParseNumber("12\xC3\xA9"), 12);
  EXPECT_EQ(ParseNumber("0x1\xFF" "2"), 1);
  // a high byte in the prefix place is no base letter: decimal, prefix skipped
  EXPECT_EQ(ParseNumber("0\xC2" "101"), 101);
}

TEST(ParseNumberTest, PortNameCopiesReadAsDecimal) {
  // discovery overwrites "COM" with "000" before parsing
  EXPECT_EQ(ParseNumber("0007"), 7);
  EXPECT_EQ(ParseNumber("00012"), 12);
  EXPECT_EQ(ParseNumber("000"), 0);
}

}  // namespace
