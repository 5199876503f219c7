// The command line of kq-unit-sim, as a table.
#include <gtest/gtest.h>

#include "sim/sim_flags.h"

namespace {

using kqsim::SimCommandLine;

// Hands back the line even when parsing fails, so a caller has to look at ok before relying on the
// options. Each call starts from a new SimCommandLine, and nothing carries over from one parse to
// the next.
SimCommandLine Parse(const std::vector<std::string>& args, bool* ok, std::string* error) {
  SimCommandLine line;
  *ok = kqsim::ParseSimFlags(args, &line, error);
  return line;
}

TEST(SimFlags, DefaultsAreAFerroUnitRunningBuild13) {
  bool ok = false;
  std::string error;
  const SimCommandLine line = Parse({}, &ok, &error);
  ASSERT_TRUE(ok);
  EXPECT_EQ(line.options.variant, kqsim::Variant::Ferro);
  EXPECT_EQ(line.options.flash, kqsim::FlashStart::Current);
  EXPECT_EQ(line.options.build, 13);
  EXPECT_FALSE(line.options.pace || line.options.once || line.help);
}

TEST(SimFlags, EveryFlagReachesItsOption) {
  bool ok = false;
  std::string error;
  // Mixes the two spellings, "--flag value" and "--flag=value". The numbers all differ, so a value
  // stored in the wrong option is noticed. 65535 and 4294967295 are the largest values of 16 and
  // 32 bits and must still be accepted.
  const SimCommandLine line =
      Parse({"--variant", "lumen", "--flash=other", "--build", "65535", "--state", "s.bin",
             "--log=x.log", "--pace", "--once", "--no-ack-after", "1", "--short-reply", "2",
             "--wrong-echo", "7", "--ready-never", "--ready-delay", "0", "--nack=5",
             "--close-after", "9", "--erase-ms", "4294967295", "--repeat-reply", "11",
             "--noise-byte=12", "--corrupt-reply", "13", "--reply-latency-us", "1000"},
            &ok, &error);
  ASSERT_TRUE(ok) << error;
  const kqsim::Options& o = line.options;
  EXPECT_EQ(o.variant, kqsim::Variant::Lumen);
  EXPECT_EQ(o.flash, kqsim::FlashStart::Other);
  EXPECT_EQ(o.build, 65535);
  EXPECT_EQ(o.statePath, "s.bin");
  EXPECT_EQ(o.logPath, "x.log");
  EXPECT_TRUE(o.pace && o.once && o.faults.readyNever);
  EXPECT_EQ(o.faults.noAckAfterFrame, 1u);
  EXPECT_EQ(o.faults.shortReplyOnRead, 2u);
  EXPECT_EQ(o.faults.wrongEchoCycle, 7u);
  // Zero is a valid delay, unlike the zero for --nack, which the table of bad command lines
  // expects to be refused.
  EXPECT_EQ(o.faults.readyDelayMs, 0u);
  EXPECT_EQ(o.faults.nackOnCommand, 5u);
  EXPECT_EQ(o.faults.closeAfterFrame, 9u);
  EXPECT_EQ(o.faults.eraseMs, 4294967295u);
  EXPECT_EQ(o.faults.repeatReplyFrame, 11u);
  EXPECT_EQ(o.faults.noiseByteFrame, 12u);
  EXPECT_EQ(o.faults.corruptReplyFrame, 13u);
  EXPECT_EQ(o.replyLatencyUs, 1000u);
  EXPECT_FALSE(line.help);
  EXPECT_TRUE(Parse({"--help"}, &ok, &error).help);
  // Help is also recognised in its short form and behind another flag.
  EXPECT_TRUE(Parse({"--flash", "blank", "-h"}, &ok, &error).help);
  EXPECT_EQ(Parse({"--flash", "partial"}, &ok, &error).options.flash, kqsim::FlashStart::Partial);
}

TEST(SimFlags, BadCommandLinesSayWhatIsWrongInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  };
  // Each entry pairs a command line with text its message must contain: the offending word, the
  // flag or the limit. 65536, 4294967296 and 10000001 are each one past the largest accepted
  // value. An empty value, as in --state "", is a different case from a value that is missing.
  const Case cases[] = {
      {{"--colour"}, "--colour"},
      {{"variant"}, "variant"},
      {{"--variant", "copper"}, "copper"},
      {{"--variant"}, "needs a value"},
      {{"--flash", "full"}, "full"},
      {{"--build", "65536"}, "65535"},
      {{"--build", "-1"}, "--build"},
      {{"--build", "0x10"}, "0x10"},
      {{"--build", ""}, "--build"},
      {{"--nack", "0"}, "from 1"},
      {{"--close-after", "1x"}, "1x"},
      {{"--erase-ms", "4294967296"}, "--erase-ms"},
      {{"--state", ""}, "--state"},
      {{"--pace=yes"}, "takes no value"},
      {{"--ready-delay"}, "needs a value"},
      {{"--reply-latency-us", "10000001"}, "10000000"},
  };
  for (const Case& c : cases) {
    bool ok = true;
    std::string error;
    Parse(c.args, &ok, &error);
    EXPECT_FALSE(ok) << c.args[0];
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    // Even a newline at the end fails this, so the parser returns bare text and leaves ending the
    // line to whoever prints it.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
