// The command mailbox and its millisecond timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/ticks.h"
#include "tests/unit/peer_link.h"

namespace unit_test {
namespace {

// A clock that plays back a list of ticks, then stays at the last one.
struct PlayedClock {
  // Must hold at least one tick before Tick runs, since an exhausted list falls back to its last
  // entry.
  static inline std::vector<uint32_t> ticks;
  static inline size_t next = 0;
  static uint32_t Tick() { return next < ticks.size() ? ticks[next++] : ticks.back(); }
};

// The real monotonic clock running `speed` times faster, from `base` on.
struct FastClock {
  static inline std::atomic<uint32_t> base{0};
  // Ten ticks pass per real millisecond, so a 2500-tick limit runs out after about 250 ms.
  static inline uint32_t speed = 10;
  static inline std::chrono::steady_clock::time_point start;
  static uint32_t Tick() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // The unsigned sum wraps past 0xFFFFFFFF. From a base of 0xFFFFFFFF - 1200, 121 ms adds 1210
    // ticks and gives 9.
    return base.load() + static_cast<uint32_t>(ms) * speed;
  }
};

// Undoes the replacement in its destructor, so a test that leaves early through a failed ASSERT
// does not hand its clock to the next one.
struct TickSourceGuard {
  explicit TickSourceGuard(platform::TickSource source) { platform::SetTickSource(source); }
  ~TickSourceGuard() { platform::SetTickSource(nullptr); }
};

TEST(MsTimer, TicksElapsedAndExpiry) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ticks;  // as the counter gives them: Arm, then Elapsed
    uint32_t elapsed;
    bool expired;  // limit 2500
  };
  // Elapsed time is a difference modulo 2^32: armed at 0xFFFFFF00 and read at 2500, it is 256 +
  // 2500 = 2756. In the last case 4 - 7 wraps to 0xFFFFFFFD, which counts as expired.
  const Case cases[] = {
      {"plain", {100, 100, 600, 600}, 500, false},
      {"exactly the limit is not yet expired", {100, 100, 2600, 2600}, 2500, false},
      {"one past the limit", {100, 100, 2601, 2601}, 2501, true},
      {"across the wrap of the counter", {0xFFFFFFF0u, 0xFFFFFFF0u, 0x10, 0x10}, 0x20, false},
      {"across the wrap, past the limit", {0xFFFFFF00u, 0xFFFFFF00u, 2500, 2500}, 2756, true},
      // Differing reads are dropped as a pair: (1,2) (2,3) (4,4) gives 4.
      {"a fresh pair after reads that differ", {7, 7, 1, 2, 2, 3, 4, 4}, 0xFFFFFFFDu, true},
  };
  TickSourceGuard guard(&PlayedClock::Tick);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayedClock::ticks = c.ticks;
    // The clock's state is static and outlives a case, so it is rewound before Arm takes its pair.
    PlayedClock::next = 0;
    CMsTimer timer;
    timer.Arm(2500);
    EXPECT_EQ(timer.Elapsed(), c.elapsed);
    PlayedClock::next -= 2;  // Expired reads the same pair again
    EXPECT_EQ(timer.Expired(), c.expired);
  }
}

TEST(MsTimer, StableTickFollowsTheSystemCounter) {
  const uint32_t before = platform::TickCount();
  const uint32_t tick = CMsTimer::StableTick();
  // Being unsigned, the difference also fails the bound if the tick lies before the first reading,
  // as it then wraps to a huge value.
  EXPECT_LE(tick - before, 1000u);
}

TEST(Mailbox, OneWordMemoryReadOnTheLine) {
  for (uint32_t busyPolls : {0u, 2u}) {
    SCOPED_TRACE(busyPolls);
    Script script;
    script.busyPolls = busyPolls;  // busy polls carry every status bit but bit 0
    script.mailbox = [](const Words&) { return Words{0x0000, 13}; };
    PeerLink link(script);
    ASSERT_TRUE(link.Open());
    uint32_t build = 0;
    ASSERT_EQ(link.port.ReadMemory(0x0210, &build, 1), 1);
    EXPECT_EQ(build, 13u);

    // Words travel low byte first: 0x4000, 0x0210, 0x0000 become 00 40 10 02 00 00.
    std::vector<Bytes> expected = {Hex("D8 03 60"), Hex("D3 00 40 10 02 00 00"), Hex("D8 00 00")};
    // One poll more than the busy ones, because the poll that finds the answer ready is a frame
    // too.
    for (uint32_t i = 0; i <= busyPolls; ++i) expected.push_back(Hex("DC"));
    for (const char* frame : {"D8 02 60", "D7", "D8 00 10"}) expected.push_back(Hex(frame));
    EXPECT_EQ(ToHex(link.peer.Frames()), ToHex(expected));
    const auto exchanges = link.peer.Exchanges();
    ASSERT_EQ(exchanges.size(), expected.size());
    // The last exchange is the release D8 00 10, so the answer is in the one before it. Its first
    // word, 0x0000, is not passed on; the second, 0x000D, becomes the 13 in build.
    EXPECT_EQ(ToHex(exchanges[exchanges.size() - 2].reply), "5A 00 00 0D 00");
  }
}

TEST(Mailbox, SeventeenWordRequestEndsWithASingleWordWrite) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint16_t words[17];
  for (uint16_t i = 0; i < 17; ++i) words[i] = static_cast<uint16_t>(0x0A00 + i);
  // Copied beforehand because RiscCommand puts the answer into the same array.
  const Words request(words, words + 17);
  ASSERT_EQ(link.port.RiscCommand(words, 17, 1), 1);
  // Word 17 is 0x0A10 and goes out as DB 10 0A with no length announced for it. The one-word
  // answer is likewise fetched by a bare DF.
  EXPECT_EQ(ToHex(link.peer.Frames()),
            ToHex({Hex("D8 10 60"), Frame(0xD3, Words(request.begin(), request.begin() + 16)),
                   Hex("DB 10 0A"), Hex("D8 00 00"), Hex("DC"), Hex("DF"), Hex("D8 00 10")}));
  ASSERT_EQ(link.peer.Requests().size(), 1u);
  EXPECT_EQ(link.peer.Requests()[0], request);
  EXPECT_EQ(words[0], 0x0000) << "the answer overwrites the request";
}

TEST(Mailbox, NoAnswerWordsStillWaitsAndReleases) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint16_t words[2] = {0x1400, 35};
  ASSERT_EQ(link.port.RiscCommand(words, 2, 0), 1);
  EXPECT_EQ(ToHex(link.peer.Frames()),
            "D8 02 60\nD3 00 14 23 00\nD8 00 00\nDC\nD8 00 10\n");
}

TEST(Mailbox, FlashBlockOf128WordsOnTheLine) {
  PeerLink link;
  ASSERT_TRUE(link.Open());
  uint32_t values[128];
  Words data;
  for (uint32_t i = 0; i < 128; ++i) {
    // Bit 16 is set to show that only the low half of a value is sent: 0x18000 leaves as 0x8000.
    values[i] = 0x10000u | (0x8000u + i);
    data.push_back(static_cast<uint16_t>(0x8000 + i));
  }
  ASSERT_EQ(link.port.WriteFlash(0x00012345, values, 128), 1);
  // The address is split low word first, 0x2345 then 0x0001, and a count of 128 is sent as 127.
  Words request = {0x3100, 0x2345, 0x0001, 127};
  request.insert(request.end(), data.begin(), data.end());
  std::vector<Bytes> expected = {Hex("D8 10 60")};
  // Four header words and 128 data words make 132, that is eight blocks of 16 and a rest of 4,
  // which needs its own announcement.
  for (size_t k = 0; k < 8; ++k) {
    expected.push_back(Frame(0xD3, Words(request.begin() + 16 * k, request.begin() + 16 * k + 16)));
  }
  expected.push_back(Hex("D8 04 60"));
  expected.push_back(Frame(0xD3, Words(request.begin() + 128, request.end())));
  for (const char* frame : {"D8 00 00", "DC", "DF", "D8 00 10"}) expected.push_back(Hex(frame));
  EXPECT_EQ(ToHex(link.peer.Frames()), ToHex(expected));

  // Read it back: an announced 4-word request, eight announced 16-word
  // answer blocks and a single word.
  link.peer.ClearLog();
  uint32_t back[128] = {};
  ASSERT_EQ(link.port.ReadFlash(0x00012345, back, 128), 1);
  // The write also ended on an announced length of 4, yet the read announces it again: the length
  // is not carried from one command to the next.
  expected = {Hex("D8 04 60"), Frame(0xD3, {0x4100, 0x2345, 0x0001, 127}), Hex("D8 00 00"),
              Hex("DC"), Hex("D8 10 60")};
  // The answer is 129 words, one ahead of the 128 data words: eight blocks of 16, then one word by
  // DF.
  for (size_t k = 0; k < 8; ++k) expected.push_back(Hex("D7"));
  expected.push_back(Hex("DF"));
  expected.push_back(Hex("D8 00 10"));
  EXPECT_EQ(ToHex(link.peer.Frames()), ToHex(expected));
  for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(back[i], 0x1000u + i) << i;  // the peer's answer
}

TEST(Mailbox, ReadyWaitGivesUpAfterTheLimit) {
  struct Case {
    const char* name;
    uint32_t base;
  };
  const Case cases[] = {
      {"counter far from its wrap", 1000},
      {"counter wraps during the wait", 0xFFFFFFFFu - 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.neverReady = true;
    PeerLink link(script);
    ASSERT_TRUE(link.Open());
    TickSourceGuard guard(&FastClock::Tick);
    // Start and base have to be set before the first Tick, which computes from both.
    FastClock::start = std::chrono::steady_clock::now();
    FastClock::base = c.base;
    uint16_t words[3] = {0x4000, 0x0210, 0};
    const uint32_t before = FastClock::Tick();
    EXPECT_EQ(link.port.RiscCommand(words, 3, 2), 0);
    const uint32_t waited = FastClock::Tick() - before;
    EXPECT_STREQ(link.port.GetErrorText(), "*** Error (OKQ) *** : Risc RxbFull Timeout ***");
    // Strictly greater, because a wait of exactly 2500 ticks has not yet expired.
    EXPECT_GT(waited, 2500u);
    EXPECT_LT(waited, 2500u + 2000u);  // generous: a poll is one exchange
    const auto frames = link.peer.Frames();
    // Three frames precede the first poll, so more than five means at least three polls were made.
    ASSERT_GT(frames.size(), 5u);
    EXPECT_EQ(ToHex(frames.back()), "DC") << "no release word after a failed wait";
    EXPECT_EQ(ToHex(frames[frames.size() - 2]), "DC");
  }
}

TEST(Mailbox, ReadyBitCountsHoweverLateItIsSeen) {
  // The counter jumps far past the limit between Arm and the first poll,
  // which finds the answer ready.
  PeerLink link;
  ASSERT_TRUE(link.Open());
  // Arm takes the pair 500, 500; later reads stay at 90000, which is 89500 ticks elapsed. The
  // command succeeds only if the ready bit is honoured before the limit.
  PlayedClock::ticks = {500, 500, 90000};
  PlayedClock::next = 0;
  TickSourceGuard guard(&PlayedClock::Tick);
  uint16_t words[3] = {0x4000, 0x0210, 0};
  EXPECT_EQ(link.port.RiscCommand(words, 3, 2), 1);
}

TEST(Mailbox, FailedPollDoesNotCarryTheBlockLengthOver) {
  Script script;
  script.silentOnFrame = 4;  // D8 03 60, request, D8 00 00, then the first poll
  PeerLink link(script);
  ASSERT_TRUE(link.Open());
  uint16_t words[3] = {0x4000, 0x0210, 0};
  // Request and answer are both three words long, so a remembered length of 3 would suppress the
  // announcement that the next command is checked for.
  EXPECT_EQ(link.port.RiscCommand(words, 3, 3), 0);
  EXPECT_STREQ(link.port.GetErrorText(), "*** Error (SER) *** : TIMEOUT during data reception ");
  link.peer.ClearLog();
  uint16_t again[3] = {0x4000, 0x0210, 0};
  // After a reply that timed out the same link carries the next command without a new connect.
  EXPECT_EQ(link.port.RiscCommand(again, 3, 3), 1);
  const auto frames = link.peer.Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(ToHex(frames[0]), "D8 03 60");
}

}  // namespace
}  // namespace unit_test
