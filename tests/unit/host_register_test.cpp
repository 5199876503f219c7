// Frames to the unit's host registers, checked byte for byte on a real
// pseudo-terminal against a scripted peer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/debug_output.h"
#include "tests/unit/peer_link.h"

namespace unit_test {
namespace {

constexpr char kTimeoutText[] = "*** Error (SER) *** : TIMEOUT during data reception ";
constexpr char kNoPortText[] = "*** Error (SER) *** : No Serial Port specified ";
constexpr char kReceptionText[] = "*** Error (SER) *** : Error during data reception ";

// The serial port's own reception time-out text, the one its table holds.
struct SerialTexts : CCOMport {
  static const char* ReceptionTimeout() { return MessageText(kReceptionTimeout); }
};

TEST(HostRegister, LinkTestCycleBytes) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint16_t echo = 0;
  ASSERT_EQ(LinkTestCycle(link.port, &echo), 1);
  EXPECT_EQ(ToHex(link.peer.Frames()), "D8 01 2B\nDB AA 55\nD8 01 2B\nDF\n");
  EXPECT_EQ(echo, 0x55AA);
}

TEST(HostRegister, TwoWordReadFromClearedLengthSkipsLeadByte) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  link.peer.QueueRegister3({0x1234, 0xABCD});
  uint16_t words[2] = {0, 0};
  ASSERT_EQ(link.port.ReadHostRegister(3, words, 2), 1);
  const auto exchanges = link.peer.Exchanges();
  ASSERT_EQ(exchanges.size(), 2u);
  EXPECT_EQ(ToHex(exchanges[0].sent), "D8 02 60");
  EXPECT_EQ(exchanges[0].reply.size(), 1u);
  EXPECT_EQ(ToHex(exchanges[1].sent), "D7");
  EXPECT_EQ(ToHex(exchanges[1].reply), "5A 34 12 CD AB");
  EXPECT_EQ(words[0], 0x1234);
  EXPECT_EQ(words[1], 0xABCD);
}

TEST(HostRegister, WriteRegWordsOfFortyAnnouncesSixteenThenEight) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint32_t values[40];
  Words low;
  for (uint32_t i = 0; i < 40; ++i) {
    values[i] = 0xABCD0000u + 0x0101u * i;  // the upper half never reaches the line
    low.push_back(static_cast<uint16_t>(0x0101u * i));
  }
  ASSERT_EQ(link.port.WriteRegWords(3, values, 40), 1);
  const std::vector<Bytes> expected = {
      Hex("D8 10 60"),
      Frame(0xD3, Words(low.begin(), low.begin() + 16)),
      Frame(0xD3, Words(low.begin() + 16, low.begin() + 32)),
      Hex("D8 08 60"),
      Frame(0xD3, Words(low.begin() + 32, low.end())),
  };
  EXPECT_EQ(ToHex(link.peer.Frames()), ToHex(expected));
}

TEST(HostRegister, BlockLengthIsAnnouncedOnlyWhenItChanges) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint16_t words[4];
  uint32_t values[4] = {1, 2, 3, 4};
  ASSERT_EQ(link.port.ReadHostRegister(3, words, 4), 1);
  ASSERT_EQ(link.port.ReadHostRegister(3, words, 4), 1);
  ASSERT_EQ(link.port.WriteRegWords(3, values, 4), 1);  // clears the length first
  EXPECT_EQ(ToHex(link.peer.Frames()),
            ToHex({Hex("D8 04 60"), Hex("D7"), Hex("D7"), Hex("D8 04 60"),
                   Frame(0xD3, {1, 2, 3, 4})}));
}

TEST(HostRegister, SizeLimit) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint16_t words[33] = {};
  ASSERT_EQ(link.port.ReadHostRegister(3, words, 2), 1);  // length 2 announced
  link.peer.ClearLog();

  EXPECT_EQ(link.port.WriteHostRegister(3, words, 33), 0);
  EXPECT_STREQ(link.port.GetErrorText(), CKQ16port::kTextTooLarge);
  EXPECT_STREQ(link.port.GetErrorText(),
               "*** Error (OKQ) *** : Host data package size is too large ***");
  EXPECT_EQ(link.port.ReadHostRegister(3, words, 33), 0);
  EXPECT_STREQ(link.port.GetErrorText(), CKQ16port::kTextTooLarge);
  EXPECT_TRUE(link.peer.Frames().empty()) << "nothing may be sent";

  // The refusals left the announced length alone: no announcement now.
  ASSERT_EQ(link.port.ReadHostRegister(3, words, 2), 1);
  // 32 words are the largest frame.
  ASSERT_EQ(link.port.WriteHostRegister(3, words, 32), 1);
  const auto frames = link.peer.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(ToHex(frames[0]), "D7");
  EXPECT_EQ(ToHex(frames[1]), "D8 20 60");
  EXPECT_EQ(frames[2].size(), 65u);
}

TEST(HostRegister, NothingToMoveSendsNothing) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint16_t words[1] = {0x7777};
  uint32_t values[1] = {0x7777};
  EXPECT_EQ(link.port.WriteHostRegister(3, words, 0), 1);
  EXPECT_EQ(link.port.ReadHostRegister(3, words, 0), 1);
  EXPECT_EQ(link.port.WriteRegWords(3, values, 0), 1);
  EXPECT_EQ(link.port.ReadRegWords(3, values, 0), 1);
  EXPECT_TRUE(link.peer.Frames().empty());
  EXPECT_EQ(words[0], 0x7777);
  EXPECT_EQ(values[0], 0x7777u);
}

TEST(HostRegister, ReadRegWordsChunksAndZeroExtends) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  Words queued;
  for (uint32_t i = 0; i < 20; ++i) queued.push_back(static_cast<uint16_t>(0xFFFF - i));
  link.peer.QueueRegister3(queued);
  uint32_t values[20];
  ASSERT_EQ(link.port.ReadRegWords(3, values, 20), 1);
  EXPECT_EQ(ToHex(link.peer.Frames()), "D8 10 60\nD7\nD8 04 60\nD7\n");
  EXPECT_EQ(values[0], 65535u);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(values[i], 0xFFFFu - i) << i;
}

// Every reply must arrive whole; what it lacks is never filled from an
// earlier reply left in the frame buffer.
TEST(HostRegister, ShortReplyFailsAndDecodesNothingStale) {
  struct Case {
    const char* name;
    uint32_t words;
    uint32_t trickleGapMs;  // 0: the last byte never comes
    int result;
  };
  const Case cases[] = {
      {"single word, last byte missing", 1, 0, 0},
      {"two words, last byte missing", 2, 0, 0},
      {"bytes trickle in within the time-out", 2, 15, 1},
      {"bytes trickle in past the time-out", 2, 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    // Read frames: 1 fills the frame buffer, 2 is the one under test.
    (c.trickleGapMs ? script.trickleRead : script.shortReplyOnRead) = 2;
    script.trickleGapMs = c.trickleGapMs;
    PeerLink link(script);
    ASSERT_TRUE(link.Open());
    uint16_t words[2] = {0, 0};
    link.peer.QueueRegister3({0x1111, 0x2222, 0x3333, 0x4444});
    ASSERT_EQ(link.port.ReadHostRegister(3, words, c.words), 1);
    words[0] = words[1] = 0xBEEF;
    const int result = link.port.ReadHostRegister(3, words, c.words);
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      EXPECT_STREQ(link.port.GetErrorText(), kTimeoutText);
      EXPECT_EQ(link.port.GetErrorText(), SerialTexts::ReceptionTimeout()) << "a copy of the text";
      EXPECT_EQ(words[0], 0xBEEF);
      EXPECT_EQ(words[1], 0xBEEF);
    } else {
      EXPECT_EQ(words[0], 0x3333);
      EXPECT_EQ(words[1], 0x4444);
    }
  }
}

// Trace lines gathered while it lives.
struct TraceCapture {
  TraceCapture() {
    platform::SetTraceEnabled(true);
    platform::SetDebugSink([this](const char* line) { text += std::string(line) + "\n"; });
  }
  ~TraceCapture() {
    platform::SetDebugSink(nullptr);
    platform::SetTraceEnabled(false);
  }
  std::string text;
};

// A reply with bytes of more (sent twice, a stray byte before it or behind
// it) would put every later reply one position off. The exchange that sees
// them fails with the serial port's reception text, decodes nothing, and no
// frame goes out after it until the link is connected again.
TEST(HostRegister, SurplusBytesStopTheLinkBeforeAnythingIsActedOn) {
  struct Case {
    const char* name;
    bool readFrame;     // frame 2 is a one-word read, else a one-word write
    Bytes before, after;
    uint32_t afterMs;
    bool frame2Fails;   // else frame 2 succeeds and frame 3 sees the surplus
  };
  const Case cases[] = {
      {"write reply sent twice", false, {}, {0xA5}, 0, true},
      {"read reply sent twice", true, {}, {0x5A, 0x34, 0x12}, 0, true},
      {"stray byte before a write reply", false, {0x00}, {}, 0, true},
      {"stray byte before a read reply", true, {0xFF}, {}, 0, true},
      {"stray byte behind a read reply", true, {}, {0x00}, 0, true},
      {"stray byte after the reply was taken", true, {}, {0x00}, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.surplusOnFrame = 2;
    script.surplusBefore = c.before;
    script.surplusAfter = c.after;
    script.surplusAfterMs = c.afterMs;
    PeerLink link(script);
    ASSERT_TRUE(link.Open());
    TraceCapture trace;  // it says what the fixed text cannot: the reply was too long
    link.peer.QueueRegister3({0x1234, 0x1234, 0x1234});
    uint16_t word = 0x2B01;
    ASSERT_EQ(link.port.WriteHostRegister(0, &word, 1), 1);  // frame 1
    auto frame = [&] {
      word = 0xBEEF;
      return c.readFrame ? link.port.ReadHostRegister(3, &word, 1)
                         : link.port.WriteHostRegister(3, &word, 1);
    };
    const int second = frame();
    EXPECT_EQ(second, c.frame2Fails ? 0 : 1);
    if (c.readFrame && second == 1) {
      EXPECT_EQ(word, 0x1234);
    }
    if (second == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2 * c.afterMs));
      EXPECT_EQ(frame(), 0);  // frame 3 goes out, its reply is not used
    }
    EXPECT_STREQ(link.port.GetErrorText(), kReceptionText);
    EXPECT_NE(trace.text.find("[OKQ]  more bytes than the"), std::string::npos) << trace.text;
    if (c.readFrame) {
      EXPECT_EQ(word, 0xBEEF);
    }
    const size_t sent = link.peer.Frames().size();
    EXPECT_EQ(sent, c.frame2Fails ? 2u : 3u);

    // Whatever the engine calls next, nothing more leaves until a new connect.
    uint32_t value = 0;
    EXPECT_EQ(link.port.WriteRegWords(0, &value, 1), 0);
    EXPECT_EQ(link.port.ReadMemory(528, &value, 1), 0);
    EXPECT_STREQ(link.port.GetErrorText(), kReceptionText);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link.peer.Frames().size(), sent);

    link.port.Disconnect();
    ASSERT_EQ(link.port.Connect(UnitFerro, 1), 1) << link.port.GetErrorText();
    word = 0x2B01;
    EXPECT_EQ(link.port.WriteHostRegister(0, &word, 1), 1) << link.port.GetErrorText();
  }
}

TEST(HostRegister, UnitThatNeverAcknowledges) {
  Script script;
  script.silentFrom = 1;
  PeerLink link(script);
  ASSERT_TRUE(link.Open());
  const uint16_t word = 0x2B01;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.port.WriteHostRegister(0, &word, 1), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_STREQ(link.port.GetErrorText(), kTimeoutText);
  // The read time-out of a one-byte reply is 100 + 11 ms.
  EXPECT_GE(waited, std::chrono::milliseconds(90));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(HostRegister, ClosedLinkRefusesEveryFrame) {
  CKQ16port port;
  uint16_t words[2] = {1, 2};
  EXPECT_EQ(port.WriteHostRegister(3, words, 1), 0);
  EXPECT_STREQ(port.GetErrorText(), kNoPortText);
  EXPECT_EQ(port.ReadHostRegister(3, words, 2), 0);
  EXPECT_STREQ(port.GetErrorText(), kNoPortText);
  uint32_t values[1];
  EXPECT_EQ(port.ReadMemory(0x210, values, 1), 0);
  EXPECT_STREQ(port.GetErrorText(), kNoPortText);
}

TEST(HostRegister, ConnectCountsOnlyTheLowFourBitsOfTheDeviceNumber) {
  PeerLink link;
  std::string error;
  ASSERT_TRUE(link.peer.Start(&error)) << error;
  link.number = platform::AddPort(link.peer.Path(), UNIT_VID, kVariantFerro.productId);

  EXPECT_EQ(link.port.Connect(UnitFerro, 16), 1);  // device 0: nothing opened
  EXPECT_FALSE(link.port.IsOpen());

  EXPECT_EQ(link.port.Connect(UnitFerro, 17), 1);  // device 1
  EXPECT_TRUE(link.port.IsOpen());
  EXPECT_EQ(link.port.PortNumber(), link.number);

  EXPECT_EQ(link.port.Connect(UnitFerro, 16), 1);  // leaves the open port as it is
  EXPECT_TRUE(link.port.IsOpen());
  EXPECT_EQ(link.port.PortNumber(), link.number);
  uint16_t word = 0;
  EXPECT_EQ(link.port.ReadHostRegister(0, &word, 1), 1);

  EXPECT_EQ(link.port.Disconnect(), 1);
  EXPECT_FALSE(link.port.IsOpen());
  EXPECT_EQ(link.port.Disconnect(), 1);
}

TEST(HostRegister, ConnectWithoutUnitKeepsTheDiscoveryText) {
  CKQ16port port;
  EXPECT_EQ(port.Connect(UnitLumen, 1), 0);  // no variant B bridge entered here
  EXPECT_FALSE(port.IsOpen());
  EXPECT_NE(std::string(port.GetErrorText()), "");
}

}  // namespace
}  // namespace unit_test
