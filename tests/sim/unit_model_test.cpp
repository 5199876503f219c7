// The unit's rules, byte by byte, with the model's clock in the test's hand.
#include <algorithm>

#include <gtest/gtest.h>

#include "images/images.h"
#include "sim/unit_model.h"
#include "tests/support/sim_host.h"

namespace {

using kqsim::Options;
using kqtest::Bytes;
using kqtest::HostSide;
using kqtest::ModelLink;
using kqtest::Words;

// Drives the unit model with raw bytes and with host-side calls, and checks its answers, counters,
// log and stored words. A ModelLink carries bytes to the model and holds the clock, which tests
// move by hand to pass quiet times and delays without waiting. A HostSide on top of it builds word
// frames and whole commands: request words go to register 3, a word of 0 to register 0 completes
// the request, bit 0 of register 0 tells that the answer is ready, and register 3 then gives it.
// Two tables cover refused frames and refused requests, and the last group sets one fault or
// timing option at a time.
Options WithFaults(const kqsim::Faults& faults) {
  Options options;
  options.faults = faults;
  return options;
}

// After a protocol error the unit ignores the line until it is quiet.
void LetLineRest(ModelLink& link) { link.nowMs += kqsim::kQuietMs; }

TEST(UnitModel, AnswersWritesWithAckAndReadsWithLeadByte) {
  ModelLink link;
  // D8 writes one word to register 0, low byte first, so 01 2B is the word 0x2B01. DC reads
  // register 0, and 10 00 after the lead byte is 0x0010.
  EXPECT_EQ(link.Exchange({0xD8, 0x01, 0x2B}, 9), (Bytes{kqsim::kAckByte}));
  EXPECT_EQ(link.Exchange({0xDC}, 9), (Bytes{kqsim::kLeadByte, 0x10, 0x00}));
  EXPECT_EQ(link.model.GetCounters().frames, 2u);
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 0u);
}

TEST(UnitModel, LoopbackGivesBackWhatWasLoaded) {
  ModelLink link;
  HostSide host(link);
  for (int cycle = 0; cycle < 20; ++cycle) {
    uint16_t echoed = 0;
    ASSERT_TRUE(host.LinkCycle(&echoed)) << cycle;
    EXPECT_EQ(echoed, 0x55AA) << cycle;
  }
  // A block loaded before the control word comes back as a block.
  Words loaded = {0x1111, 0x2222, 0x3333}, back;
  ASSERT_TRUE(host.WriteWords(3, loaded));
  // This control word turns the three words already loaded into data to be read back, instead of
  // the start of a request.
  ASSERT_TRUE(host.WriteWord(0, 0x2B01));
  ASSERT_TRUE(host.ReadWords(3, 3, &back));
  EXPECT_EQ(back, loaded);
  // The 20 single cycles and the one block make 21: a block read counts once, not once per word.
  EXPECT_EQ(link.model.GetCounters().echoReads, 21u);
}

TEST(UnitModel, BlockLengthStaysUntilAnnouncedAgain) {
  ModelLink link;
  HostSide host(link);
  // Zero stands for no length announced yet; a block frame in this state is a protocol error.
  EXPECT_EQ(link.model.BlockLength(), 0u);
  ASSERT_TRUE(host.Announce(32));
  EXPECT_EQ(link.model.BlockLength(), 32u);
  // Single-word frames leave it alone; blocks of the same length need one announcement.
  ASSERT_TRUE(host.WriteWord(3, 0x0001));
  // One command byte and 32 words of two bytes make 65. The unit finds the end of the frame from
  // the announced length, so the sizes must agree.
  Bytes block(1 + 64, 0x00);
  block[0] = 0xD3;
  EXPECT_EQ(link.Exchange(block, 1).size(), 1u);
  EXPECT_EQ(link.Exchange(block, 1).size(), 1u);
  ASSERT_TRUE(host.Announce(2));
  // After the new announcement a whole block is 1 + 2 * 2 = 5 bytes.
  block.resize(1 + 4);
  EXPECT_EQ(link.Exchange(block, 1).size(), 1u);
  EXPECT_EQ(link.model.BlockLength(), 2u);
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 0u);
}

struct BadFrame {
  const char* name;
  void (*prepare)(HostSide&);  // frames that make sense, sent first
  Bytes frame;
  const char* error;  // start of the unit's complaint
};

class UnitModelBadFrame : public testing::TestWithParam<BadFrame> {};

// A frame that makes no sense gets no answer at all, so the host times out,
// and is counted; once the line has been quiet the unit answers again.
TEST_P(UnitModelBadFrame, IsRefusedSilentlyAndCounted) {
  const BadFrame& c = GetParam();
  ModelLink link;
  HostSide host(link);
  // Cases that need nothing beforehand carry a null pointer here.
  if (c.prepare) c.prepare(host);
  // The preparing frames must have been accepted, or the count of 1 below could come from them and
  // not from the frame under test.
  ASSERT_EQ(link.model.GetCounters().protocolErrors, 0u);
  EXPECT_TRUE(link.Exchange(c.frame, 200).empty());
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 1u);
  // rfind at position 0 tests for a prefix, since the complaint may go on with details after the
  // expected words.
  EXPECT_EQ(link.model.LastProtocolError().rfind(c.error, 0), 0u) << link.model.LastProtocolError();
  LetLineRest(link);
  uint16_t status = 0;
  EXPECT_TRUE(host.ReadWord(0, &status));
}

// With a length announced, block frames to register 0 get past the missing-length complaint and
// reach the one about the register.
void AnnounceTwo(HostSide& host) { host.Announce(2); }

// In the command bytes used here the low two bits pick the register, 0x04 marks a read and 0x08 a
// single word: D3 is a block write to register 3, DF a single read of it. A word 0x60NN to
// register 0 announces a block length, so 21 60 asks for 33, one more than the limit of 32.
const BadFrame kBadFrames[] = {
    {"NotACommandByte", nullptr, {0x00}, "not a command byte"},
    {"BlockWriteWithoutLength", nullptr, {0xD3, 0x01, 0x00, 0x02, 0x00}, "block frame with no block length"},
    {"BlockReadWithoutLength", nullptr, {0xD7}, "block frame with no block length"},
    {"WriteRegister1", nullptr, {0xD9, 0x00, 0x00}, "registers 1 and 2"},
    {"ReadRegister2", nullptr, {0xDE}, "registers 1 and 2"},
    {"BlockLength0", nullptr, {0xD8, 0x00, 0x60}, "block length out of range"},
    {"BlockLength1", nullptr, {0xD8, 0x01, 0x60}, "block length out of range"},
    {"BlockLength33", nullptr, {0xD8, 0x21, 0x60}, "block length out of range"},
    {"UnknownControlWord", nullptr, {0xD8, 0x34, 0x12}, "unknown control word"},
    {"BlockWriteRegister0", AnnounceTwo, {0xD0, 0x01, 0x2B, 0x01, 0x2B}, "block write to register 0"},
    {"BlockReadRegister0", AnnounceTwo, {0xD4}, "block read of register 0"},
    {"ReleaseWithoutAnswer", nullptr, {0xD8, 0x00, 0x10}, "release word with no ready answer"},
    {"ReadRegister3WithoutAnswer", nullptr, {0xDF}, "register 3 read with no answer"},
    {"ReadPastLoopback",
     [](HostSide& host) {
       uint16_t echoed;
       // The cycle already takes the one word that was loaded, so the read that follows finds
       // nothing left.
       host.LinkCycle(&echoed);
     },
     {0xDF},
     "read past the end"},
    {"ReadPastAnswer",
     [](HostSide& host) {
       kqtest::Words answer;
       // The last request word is the count less one, so 0 asks for one word. The answer is then a
       // status and that word, both taken by the read of 2 below.
       host.WriteWords(3, {0x4000, 528, 0});
       host.WriteWord(0, 0x0000);
       host.ReadWords(3, 2, &answer);
     },
     {0xDF},
     "read past the end"},
    {"RequestLongerThanMailbox",
     [](HostSide& host) { host.WriteChunked(3, kqtest::Words(132, 0x1234)); },
     {0xDB, 0x00, 0x00},
     "request longer than the mailbox"},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, UnitModelBadFrame, testing::ValuesIn(kBadFrames),
                         [](const testing::TestParamInfo<BadFrame>& info) { return info.param.name; });

TEST(UnitModel, IgnoresTheRestOfABurstAfterAnErrorUntilTheLineIsQuiet) {
  ModelLink link;
  // A stray byte and then a good frame in the same burst: both ignored.
  EXPECT_TRUE(link.Exchange({0x42, 0xD8, 0x01, 0x2B}, 9).empty());
  link.nowMs += kqsim::kQuietMs - 1;
  EXPECT_TRUE(link.Exchange({0xD8, 0x01, 0x2B}, 9).empty());  // still not quiet
  // Moves a full quiet time on from the ignored frame, not from the first error, so the next frame
  // follows a line that has been still long enough.
  link.nowMs += kqsim::kQuietMs;
  EXPECT_EQ(link.Exchange({0xD8, 0x01, 0x2B}, 9).size(), 1u);
  // The whole burst counts as one error; the good frames that were ignored add nothing.
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 1u);
}

TEST(UnitModel, FrameSplitAcrossReadsIsWholeButAStaleHalfIsDropped) {
  ModelLink link;
  EXPECT_TRUE(link.Exchange({0xD8, 0x01}, 9).empty());
  // The clock is not moved between the two halves, so the last byte completes the frame and one
  // acknowledgement comes back.
  EXPECT_EQ(link.Exchange({0x2B}, 9).size(), 1u);

  EXPECT_TRUE(link.Exchange({0xD8, 0x01}, 9).empty());
  kqsim::Output out;
  // Tick is given a later time but leaves link.nowMs alone, so the clock is moved to the same
  // moment before the next frame goes out.
  link.model.Tick(link.nowMs + kqsim::kQuietMs, &out);
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 1u);
  EXPECT_EQ(link.model.LastProtocolError(), "frame left incomplete [D8 01]");
  link.nowMs += kqsim::kQuietMs;
  EXPECT_EQ(link.Exchange({0xD8, 0x01, 0x2B}, 9).size(), 1u);
}

TEST(UnitModel, LineResetForgetsAHalfFrame) {
  ModelLink link;
  EXPECT_TRUE(link.Exchange({0xDB, 0xAA}, 9).empty());
  // Unlike a half frame that times out, one dropped by a line reset is not an error, and the next
  // frame is taken with no quiet time in between.
  link.model.LineReset();
  EXPECT_EQ(link.Exchange({0xD8, 0x01, 0x2B}, 9).size(), 1u);
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 0u);
}

TEST(UnitModel, ReadsMemoryWithTheBuildAt528) {
  Options options;
  options.build = 12;
  ModelLink link(options);
  HostSide host(link);
  Words answer;
  // Asks for one word at 528 (a count field of 0), so two words come back: the status and the
  // build number set above.
  ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
  EXPECT_EQ(answer, (Words{kqsim::kStatusAccepted, 12}));
  ASSERT_TRUE(host.Command({0x4000, 634, 0}, 2, &answer));
  EXPECT_EQ(answer[1], link.model.MemoryWord(634));
  // 64 words at most; past 0xFFFF the unit goes on at 0.
  link.model.SetMemoryWord(0xFFFF, 0x1234);
  link.model.SetMemoryWord(0x0000, 0x5678);
  // A count field of 1 asks for two words, at 0xFFFF and then at 0x0000. The two different values
  // show that the second one wrapped.
  ASSERT_TRUE(host.Command({0x4000, 0xFFFF, 1}, 3, &answer));
  EXPECT_EQ(answer, (Words{kqsim::kStatusAccepted, 0x1234, 0x5678}));
  ASSERT_TRUE(host.Command({0x4000, 0x0100, 63}, 65, &answer));
  EXPECT_EQ(answer[64], link.model.MemoryWord(0x0100 + 63));
}

struct Refusal {
  const char* name;
  Words request;
  uint16_t status;
};

class UnitModelRefusal : public testing::TestWithParam<Refusal> {};

// What the processor refuses it answers with a status of 0xF000 or more, as
// long as the host cares to read, and changes nothing.
TEST_P(UnitModelRefusal, AnswersNackAndChangesNothing) {
  const Refusal& c = GetParam();
  ModelLink link;
  HostSide host(link);
  const kqsim::UnitStore before = link.model.Snapshot();
  Words answer;
  // Reads 18 words, more than a refusal needs, and the error count below must still be 0: a
  // refused request has no end to read past.
  ASSERT_TRUE(host.Command(c.request, 18, &answer));
  EXPECT_EQ(answer[0], c.status);
  EXPECT_GE(answer[0], 0xF000);
  const kqsim::UnitStore after = link.model.Snapshot();
  // One combined condition keeps a failure from printing the whole flash.
  EXPECT_TRUE(before.flash == after.flash && before.control == after.control &&
              before.memory == after.memory);
  EXPECT_EQ(link.model.GetCounters().nacks, 1u);
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 0u);
}

// Addresses come low word first and counts are less one. {0x3100, 0xFFFF, 0x0002, 1, ...} starts
// at 0x2FFFF and asks for two words, so the second would land on 0x30000, just past the end. The
// 128-word read from 0x2FF81 also ends on 0x30000. A memory count field of 64 means 65 words, one
// over the limit.
const Refusal kRefusals[] = {
    {"Empty", {}, kqsim::kStatusUnknownCommand},
    {"UnknownCode", {0x1234, 0, 0}, kqsim::kStatusUnknownCommand},
    {"MemoryCount65", {0x4000, 0, 64}, kqsim::kStatusBadRequest},
    {"MemoryShortRequest", {0x4000, 0}, kqsim::kStatusBadRequest},
    {"EraseWord1NotZero", {0x5102, 1, 0, 0}, kqsim::kStatusBadRequest},
    {"EraseNotSectorStart", {0x5102, 0, 0x0001, 0}, kqsim::kStatusBadRequest},
    {"EraseBeyondFlash", {0x5102, 0, 0x0000, 0x0003}, kqsim::kStatusBadRequest},
    {"WriteCountDisagrees", {0x3100, 0, 0, 1, 0x0000}, kqsim::kStatusBadRequest},
    {"WriteBeyondFlash", {0x3100, 0xFFFF, 0x0002, 1, 0, 0}, kqsim::kStatusBadRequest},
    {"ReadCount129", {0x4100, 0, 0, 128}, kqsim::kStatusBadRequest},
    {"ReadBeyondFlash", {0x4100, 0xFF81, 0x0002, 127}, kqsim::kStatusBadRequest},
    {"ReadAt0x30000", {0x4100, 0x0000, 0x0003, 0}, kqsim::kStatusBadRequest},
    {"ControlWriteShort", {0x1400, 35}, kqsim::kStatusBadRequest},
    {"ControlBlockLong", {0x4400, 35, 0}, kqsim::kStatusBadRequest},
};

INSTANTIATE_TEST_SUITE_P(Requests, UnitModelRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(UnitModel, FlashBehavesLikeNorFlash) {
  Options options;
  options.flash = kqsim::FlashStart::Blank;
  ModelLink link(options);
  HostSide host(link);
  Words answer;
  // A write over erased words stores them; over written words it stores the AND.
  ASSERT_TRUE(host.Command(kqtest::FlashWriteRequest(0x8000, {0x1234, 0xFF00}), 1, &answer));
  // Bits can only go from 1 to 0 in a write: 0x1234 & 0x0FF0 = 0x0230 and 0xFF00 & 0x0FFF =
  // 0x0F00. The third word read back was never written and stays 0xFFFF.
  ASSERT_TRUE(host.Command(kqtest::FlashWriteRequest(0x8000, {0x0FF0, 0x0FFF}), 1, &answer));
  EXPECT_EQ(answer, (Words{kqsim::kStatusAccepted}));
  ASSERT_TRUE(host.Command(kqtest::FlashReadRequest(0x8000, 3), 4, &answer));
  EXPECT_EQ(answer, (Words{kqsim::kStatusAccepted, 0x0230, 0x0F00, 0xFFFF}));
  // An erase sets exactly its own sector back to 0xFFFF.
  link.model.SetFlashWord(0x7FFF, 0x0000);
  // The zeros at 0x7FFF and 0x10000 lie just outside the sector and must survive; the one at
  // 0xFFFF is its last word and must go.
  link.model.SetFlashWord(0x10000, 0x0000);
  link.model.SetFlashWord(0xFFFF, 0x0000);
  ASSERT_TRUE(host.Command(kqtest::EraseRequest(0x8000), 1, &answer));
  EXPECT_EQ(answer, (Words{kqsim::kStatusAccepted}));
  EXPECT_EQ(link.model.FlashWord(0x7FFF), 0x0000);
  EXPECT_EQ(link.model.FlashWord(0x8000), 0xFFFF);
  EXPECT_EQ(link.model.FlashWord(0xFFFF), 0xFFFF);
  EXPECT_EQ(link.model.FlashWord(0x10000), 0x0000);
  // The last sector and the last 128 words are in range.
  ASSERT_TRUE(host.Command(kqtest::EraseRequest(0x28000), 1, &answer));
  EXPECT_EQ(answer[0], kqsim::kStatusAccepted);
  // 0x2FF80 + 128 = 0x30000, so this write ends exactly at the end of the flash.
  ASSERT_TRUE(host.Command(kqtest::FlashWriteRequest(0x2FF80, Words(128, 0x00AA)), 1, &answer));
  EXPECT_EQ(answer[0], kqsim::kStatusAccepted);
  ASSERT_TRUE(host.Command(kqtest::FlashReadRequest(0x2FF80, 128), 129, &answer));
  EXPECT_EQ(answer, [] { Words w(129, 0x00AA); w[0] = kqsim::kStatusAccepted; return w; }());
}

TEST(UnitModel, ControlRegistersReadInSixteensAndWriteOneByOne) {
  ModelLink link;
  HostSide host(link);
  EXPECT_EQ(link.model.ControlRegister(35) & 0x0002, 0);  // programming bit clear at start
  Words answer;
  ASSERT_TRUE(host.Command({0x1400, 35, 0xBEEF}, 1, &answer));
  EXPECT_EQ(answer, (Words{kqsim::kStatusAccepted}));
  EXPECT_EQ(link.model.ControlRegister(35), 0xBEEF);
  // The 18 words are the status, one word that carries nothing, and 16 registers, so register 35 +
  // k is at answer[2 + k].
  ASSERT_TRUE(host.Command({0x4400, 35}, 18, &answer));
  ASSERT_EQ(answer.size(), 18u);
  EXPECT_EQ(answer[0], kqsim::kStatusAccepted);
  EXPECT_EQ(answer[1], 0x0000);  // carries nothing
  EXPECT_EQ(answer[2], 0xBEEF);
  for (uint16_t k = 1; k < 16; ++k) EXPECT_EQ(answer[2 + k], link.model.ControlRegister(35 + k));
  EXPECT_NE(answer[2 + 1], answer[2 + 2]);  // neighbours differ, so an off-by-one shows
  // Indices wrap in 16 bits like the host's.
  ASSERT_TRUE(host.Command({0x4400, 0xFFF8}, 18, &answer));
  // 0xFFF8 + 8 = 0x10000, which is index 0 in 16 bits.
  EXPECT_EQ(answer[2 + 8], link.model.ControlRegister(0));
}

TEST(UnitModel, StartsWithTheFlashItWasGiven) {
  struct Case {
    kqsim::Variant variant;
    kqsim::FlashStart flash;
    uint32_t wordsUnlikeImage;  // within the image area
  };
  const Case cases[] = {
      {kqsim::Variant::Ferro, kqsim::FlashStart::Current, 0},
      {kqsim::Variant::Lumen, kqsim::FlashStart::Current, 0},
      {kqsim::Variant::Ferro, kqsim::FlashStart::Other, 3},
      {kqsim::Variant::Lumen, kqsim::FlashStart::Other, 3},
  };
  for (const Case& c : cases) {
    Options options;
    options.variant = c.variant;
    options.flash = c.flash;
    const kqsim::UnitStore store = kqsim::UnitModel(options).Snapshot();
    // The image must be the one of the unit's own variant, as the two differ.
    const uint32_t* image = c.variant == kqsim::Variant::Lumen ? ImageB : ImageA;
    uint32_t unlike = 0, erased = 0;
    // Adds up the comparisons as 0 or 1, which gives the number of words that differ: none for
    // Current, three for Other.
    for (uint32_t a = 0; a < kImageWords; ++a) unlike += store.flash[a] != image[a];
    for (uint32_t a = kImageWords; a < kqsim::kFlashWords; ++a) erased += store.flash[a] == 0xFFFF;
    EXPECT_EQ(unlike, c.wordsUnlikeImage);
    EXPECT_EQ(erased, kqsim::kFlashWords - kImageWords);
    // The build number in memory is 13 in all four cases, also where the flash differs from the
    // image.
    EXPECT_EQ(store.memory[kqsim::kBuildAddress], 13);
  }
  Options blank;
  blank.flash = kqsim::FlashStart::Blank;
  const kqsim::UnitStore store = kqsim::UnitModel(blank).Snapshot();
  EXPECT_EQ(store.flash, std::vector<uint16_t>(kqsim::kFlashWords, 0xFFFF));
  // A programming cut short: the image's first half, the rest still erased.
  Options partial;
  partial.flash = kqsim::FlashStart::Partial;
  const kqsim::UnitStore cut = kqsim::UnitModel(partial).Snapshot();
  const uint32_t half = kImageWords / 2;
  EXPECT_TRUE(std::equal(ImageA, ImageA + half, cut.flash.begin()));
  // Counts from the middle of the image to the end of the flash, so both the missing half and the
  // area after the image must be erased.
  EXPECT_EQ(std::count(cut.flash.begin() + half, cut.flash.end(), 0xFFFF), kqsim::kFlashWords - half);
  // The two carried images differ, so a unit of the wrong variant would not verify.
  Options lumen;
  lumen.variant = kqsim::Variant::Lumen;
  EXPECT_NE(kqsim::UnitModel(Options()).Snapshot().flash, kqsim::UnitModel(lumen).Snapshot().flash);
}

TEST(UnitModel, NewRequestAfterAnUnreleasedAnswerDropsThatAnswer) {
  ModelLink link;
  HostSide host(link);
  ASSERT_TRUE(host.WriteWords(3, {0x4000, 528, 0}));
  ASSERT_TRUE(host.WriteWord(0, 0x0000));
  // The host gives up without reading or releasing, then starts over.
  Words answer;
  // Writing the new request to register 3 is what drops the waiting answer. It is counted as
  // abandoned, not as a protocol error, and the new answer arrives whole.
  ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
  EXPECT_EQ(answer, (Words{kqsim::kStatusAccepted, 13}));
  EXPECT_EQ(link.model.GetCounters().abandonedAnswers, 1u);
  // A second request-complete word while an answer waits makes no sense.
  ASSERT_TRUE(host.WriteWords(3, {0x4000, 528, 0}));
  ASSERT_TRUE(host.WriteWord(0, 0x0000));
  // The false result is the missing acknowledgement: a refused frame gets no reply.
  EXPECT_FALSE(host.WriteWord(0, 0x0000));
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 1u);
}

TEST(UnitModel, RxCountZeroStillWaitsAndReleases) {
  ModelLink link;
  HostSide host(link);
  Words answer;
  ASSERT_TRUE(host.Command({0x1400, 35, 0x0002}, 0, &answer));
  EXPECT_TRUE(answer.empty());
  // A second command straight afterwards shows that the unit is ready for new work although no
  // word of the first answer was read.
  ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 0u);
}

// --- injected faults --------------------------------------------------------

TEST(UnitModelFaults, NoAckAfterFrameKSilencesTheUnit) {
  kqsim::Faults faults;
  // Frames 1 to 3 are answered as usual; the read below is the fourth and gets nothing.
  faults.noAckAfterFrame = 3;
  ModelLink link(WithFaults(faults));
  HostSide host(link);
  EXPECT_TRUE(host.WriteWord(0, 0x2B01));
  EXPECT_TRUE(host.WriteWord(3, 0x55AA));
  EXPECT_TRUE(host.WriteWord(0, 0x2B01));
  uint16_t echoed = 0;
  EXPECT_FALSE(host.ReadWord(3, &echoed));
  // The rest rules out the usual wait after an error as the cause of the silence. Frames that get
  // no reply still count, hence 5 in the end.
  LetLineRest(link);
  EXPECT_FALSE(host.WriteWord(0, 0x2B01));
  EXPECT_EQ(link.model.GetCounters().frames, 5u);
}

TEST(UnitModelFaults, ShortReplyOnTheKthReadFrameOnly) {
  kqsim::Faults faults;
  faults.shortReplyOnRead = 2;
  ModelLink link(WithFaults(faults));
  EXPECT_EQ(link.Exchange({0xDC}, 9).size(), 3u);
  EXPECT_EQ(link.Exchange({0xD8, 0x01, 0x2B}, 9).size(), 1u);  // writes do not count
  // The second read is one byte short, 2 instead of 3; the write in between did not move the count
  // on.
  EXPECT_EQ(link.Exchange({0xDC}, 9).size(), 2u);
  EXPECT_EQ(link.Exchange({0xDC}, 9).size(), 3u);
}

TEST(UnitModelFaults, WrongEchoInCycleKOnly) {
  kqsim::Faults faults;
  faults.wrongEchoCycle = 7;
  ModelLink link(WithFaults(faults));
  // The check on log.back() needs at least one line in the log.
  link.model.SetLogging(true);
  HostSide host(link);
  for (int cycle = 1; cycle <= 8; ++cycle) {
    uint16_t echoed = 0;
    ASSERT_TRUE(host.LinkCycle(&echoed));
    // The wrong echo, 0xAA55, has every bit of 0x55AA inverted. Cycles count from 1, like the
    // loop.
    EXPECT_EQ(echoed, cycle == 7 ? 0xAA55 : 0x55AA) << cycle;
    // The log tells where the fault went in.
    EXPECT_EQ(link.out.log.back().find("(injected)") != std::string::npos, cycle == 7) << cycle;
  }
}

TEST(UnitModelFaults, ReadyNeverKeepsBitZeroClearAndTheAnswerLocked) {
  kqsim::Faults faults;
  faults.readyNever = true;
  ModelLink link(WithFaults(faults));
  link.stepMs = 100;
  HostSide host(link);
  Words answer;
  EXPECT_FALSE(host.Command({0x4000, 528, 0}, 2, &answer, 100));
  // Asking for the ready bit again and again is proper use, so giving up leaves no error; reading
  // register 3 before that bit is set does.
  EXPECT_EQ(link.model.GetCounters().protocolErrors, 0u);
  uint16_t word = 0;
  EXPECT_FALSE(host.ReadWord(3, &word));
  EXPECT_EQ(link.model.LastProtocolError().rfind("answer read before it is ready", 0), 0u);
}

TEST(UnitModelFaults, ReadyDelayAndEraseTimeHoldTheReadyBit) {
  struct Case {
    const char* name;
    uint32_t readyDelayMs, eraseMs;
    kqtest::Words request;
    uint64_t expectedMs;  // from the request-complete word to the ready bit
  };
  // The two times add up for an erase, 300 + 700 = 1000, while the last case shows that the erase
  // time leaves a memory read ready at once.
  const Case cases[] = {
      {"delay", 300, 0, {0x4000, 528, 0}, 300},
      {"erase", 0, 700, kqtest::EraseRequest(0), 700},
      {"delay and erase", 300, 700, kqtest::EraseRequest(0), 1000},
      {"erase time spares other commands", 0, 700, {0x4000, 528, 0}, 0},
  };
  for (const Case& c : cases) {
    kqsim::Faults faults;
    faults.readyDelayMs = c.readyDelayMs;
    faults.eraseMs = c.eraseMs;
    ModelLink link(WithFaults(faults));
    HostSide host(link);
    // Sends the request by hand and not through Command, so the test itself decides when to look
    // at the ready bit.
    ASSERT_TRUE(host.WriteChunked(3, c.request));
    ASSERT_TRUE(host.WriteWord(0, 0x0000));
    const uint64_t completed = link.nowMs;
    uint16_t status = 0;
    // With an expected time of 0 there is no earlier moment to look at, and the subtraction would
    // put the clock before the request.
    if (c.expectedMs > 0) {
      link.nowMs = completed + c.expectedMs - 1;
      ASSERT_TRUE(host.ReadWord(0, &status));
      EXPECT_EQ(status & 1, 0) << c.name;
    }
    // Clear one millisecond early and set at the exact time: together the two reads pin the delay
    // down to the millisecond.
    link.nowMs = completed + c.expectedMs;
    ASSERT_TRUE(host.ReadWord(0, &status));
    EXPECT_EQ(status & 1, 1) << c.name;
  }
}

TEST(UnitModelFaults, NackOnTheKthCommandRefusesItAlone) {
  kqsim::Faults faults;
  faults.nackOnCommand = 5;
  Options options = WithFaults(faults);
  options.flash = kqsim::FlashStart::Blank;
  ModelLink link(options);
  HostSide host(link);
  Words answer;
  for (uint32_t block = 0; block < 6; ++block) {
    // Each request is 4 + 128 = 132 words, the most the mailbox takes. Blocks count from 0, so the
    // fifth command is block 4, at words 512 to 639.
    ASSERT_TRUE(host.Command(kqtest::FlashWriteRequest(block * 128, Words(128, 0x0000)), 1, &answer));
    EXPECT_EQ(answer[0], block == 4 ? kqsim::kStatusRefused : kqsim::kStatusAccepted) << block;
    // The last word of the block tells whether the write was done: 0x0000 if so, 0xFFFF if it was
    // refused.
    EXPECT_EQ(link.model.FlashWord(block * 128 + 127), block == 4 ? 0xFFFF : 0x0000) << block;
  }
}

TEST(UnitModelFaults, CloseAfterFrameKTakesItThenDropsTheLine) {
  kqsim::Faults faults;
  faults.closeAfterFrame = 2;
  ModelLink link(WithFaults(faults));
  EXPECT_EQ(link.Exchange({0xD8, 0x03, 0x60}, 9).size(), 1u);
  EXPECT_FALSE(link.out.closeLine);
  // Two frames in one burst: the second closes the line with its own reply withheld, and the read
  // behind it is dropped without being counted.
  EXPECT_TRUE(link.Exchange({0xD8, 0x04, 0x60, 0xDC}, 9).empty());
  EXPECT_TRUE(link.out.closeLine);
  EXPECT_EQ(link.model.BlockLength(), 4u);  // taken, though never answered
  EXPECT_TRUE(link.Exchange({0xDC}, 9).empty());
  EXPECT_EQ(link.model.GetCounters().frames, 2u);
}

// The faults that put a link out of step or garble it touch the reply to the
// K-th frame alone, and only on its way out: the unit acts on the frame as
// always.
TEST(UnitModelFaults, ReplyToTheKthFrameRepeatedPrecededOrGarbled) {
  struct Case {
    const char* name;
    // A pointer to a member, so one loop can set a different fault field for each case.
    uint32_t kqsim::Faults::*fault;
    Bytes ack, answer;  // what frame 2 (a write) and frame 3 (a read) get when K is theirs
  };
  const Case cases[] = {
      {"repeat", &kqsim::Faults::repeatReplyFrame, {0x06, 0x06}, {0xA5, 0x10, 0x00, 0xA5, 0x10, 0x00}},
      {"noise", &kqsim::Faults::noiseByteFrame, {0xFF, 0x06}, {0xFF, 0xA5, 0x10, 0x00}},
      {"corrupt", &kqsim::Faults::corruptReplyFrame, {0x07}, {0xA5, 0x10, 0x01}},
  };
  for (const Case& c : cases) {
    // Frame 2 is a write and frame 3 a read, so each fault is tried on a one-byte acknowledgement
    // and on a three-byte answer.
    for (uint32_t k : {2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + " K=" + std::to_string(k));
      kqsim::Faults faults;
      faults.*c.fault = k;
      ModelLink link(WithFaults(faults));
      link.model.SetLogging(true);
      EXPECT_EQ(link.Exchange({0xD8, 0x01, 0x2B}, 9), (Bytes{0x06}));
      EXPECT_EQ(link.Exchange({0xD8, 0x05, 0x60}, 9), k == 2 ? c.ack : Bytes{0x06});
      // The length must be 5 even when the acknowledgement was spoiled, since the fault touches
      // only the reply.
      EXPECT_EQ(link.model.BlockLength(), 5u);
      EXPECT_EQ(link.Exchange({0xDC}, 9), k == 3 ? c.answer : (Bytes{0xA5, 0x10, 0x00}));
      EXPECT_NE(link.out.log.back().find(k == 3 ? "(injected)" : "DC > A5 10 00"), std::string::npos)
          << link.out.log.back();
      EXPECT_EQ(link.Exchange({0xDC}, 9), (Bytes{0xA5, 0x10, 0x00}));
      // Four clean replies make 1 + 1 + 3 + 3 = 8 bytes. The rest is what the fault adds: a
      // repeated answer 3, a noise byte 1, a corrupted reply 0.
      EXPECT_EQ(link.model.GetCounters().bytesOut, 8u + (k == 2 ? c.ack.size() - 1 : c.answer.size() - 3));
      EXPECT_EQ(link.model.GetCounters().protocolErrors, 0u);
    }
  }
}

TEST(UnitModel, LogsOneLinePerExchange) {
  ModelLink link;
  link.model.SetLogging(true);
  link.Exchange({0xD8, 0x01, 0x2B, 0xDC}, 9);
  EXPECT_EQ(link.out.log, (std::vector<std::string>{"D8 01 2B > 06", "DC > A5 10 00"}));
  // The refused frame is taken with both its data bytes before the complaint, and the read behind
  // it gets a line of its own. The log holds just these two lines, so each exchange starts it
  // afresh.
  link.Exchange({0xD9, 0x00, 0x00, 0xDC}, 9);
  EXPECT_EQ(link.out.log, (std::vector<std::string>{"D9 00 00 > --  ! registers 1 and 2 are not used",
                                                    "DC > --  ! ignored until the line is quiet"}));
}

}  // namespace
