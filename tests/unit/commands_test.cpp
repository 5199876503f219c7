// Memory, control-register and flash commands: their requests as the peer
// receives them, their answers, the NACK rule and the progress dots.
#include <gtest/gtest.h>

#include <functional>

#include "images/images.h"
#include "tests/unit/peer_link.h"

namespace unit_test {
namespace {

// Compared letter by letter with GetErrorText, so the spelling has to stay exactly as the port
// gives it.
constexpr char kNackText[] = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";

// Status word, then `words` data words counting up from `first`.
Words AnswerOf(uint16_t status, size_t words, uint16_t first) {
  Words answer{status};
  for (size_t i = 0; i < words; ++i) answer.push_back(static_cast<uint16_t>(first + i));
  return answer;
}

// Answers every request with the given status and 130 counting data words;
// the k-th request (from 1) is refused with `refusal` when k is `refuseAt`.
std::function<Words(const Words&)> Mailbox(uint32_t refuseAt = 0, uint16_t refusal = 0xF000) {
  // The count k lives in the returned function, so each new Mailbox starts again at request 1, and
  // refuseAt 0 refuses nothing. The data words count up from request word 1, the low address word
  // in memory and flash reads, which lets a test tell from a value which request brought it.
  return [refuseAt, refusal, k = uint32_t{0}](const Words& request) mutable {
    ++k;
    const uint16_t status = (k == refuseAt) ? refusal : 0x0000;
    return AnswerOf(status, 130, static_cast<uint16_t>(request.size() > 1 ? request[1] : 0));
  };
}

// A port with a report whose pane notes the request count at every dot.
struct CommandLink : PeerLink {
  explicit CommandLink(Script script = Script())
      : PeerLink(std::move(script)), pane(&peer), report(&pane) {}
  ::testing::AssertionResult Open() {
    auto opened = PeerLink::Open();
    port.SetReport(&report);
    // This line must hold no dot itself, because the tests compare DotsInText with exact counts.
    report.Print("--STEP--: Programming ", NewLine);
    return opened;
  }
  // Must stay declared before report, which is built with its address: members are initialised in
  // the order of declaration.
  DotPane pane;
  CReport report;
};

Script WithMailbox(std::function<Words(const Words&)> mailbox) {
  Script script;
  script.mailbox = std::move(mailbox);
  return script;
}

// A count of 0 is a success that sends no frame, prints no dot and leaves the array alone. All
// calls share one link, so a stray frame fails the later rounds too.
TEST(Commands, NothingAskedSendsNothing) {
  using Call = std::function<int(CKQ16port&)>;
  uint32_t values[1] = {0x1234};
  const std::pair<const char*, Call> calls[] = {
      {"ReadMemory", [&](CKQ16port& p) { return p.ReadMemory(0x210, values, 0); }},
      {"EraseSectors", [&](CKQ16port& p) { return p.EraseSectors(EraseSectorTable, 0); }},
      {"WriteFlash", [&](CKQ16port& p) { return p.WriteFlash(0, values, 0); }},
      {"ReadFlash", [&](CKQ16port& p) { return p.ReadFlash(0, values, 0); }},
      {"WriteControlRegisters", [&](CKQ16port& p) { return p.WriteControlRegisters(35, values, 0); }},
      {"ReadControlRegisters", [&](CKQ16port& p) { return p.ReadControlRegisters(35, values, 0); }},
  };
  CommandLink link;
  ASSERT_TRUE(link.Open());
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(link.port), 1);
    EXPECT_TRUE(link.peer.Frames().empty());
    EXPECT_EQ(link.pane.DotsInText(), 0u);
    EXPECT_EQ(values[0], 0x1234u);
  }
}

TEST(Commands, RequestsAsTheUnitReceivesThem) {
  struct Case {
    const char* name;
    std::function<int(CKQ16port&, uint32_t*)> call;
    std::vector<Words> requests;  // leading words of each request
  };
  // Memory goes in blocks of 64 words and flash in blocks of 128, with the count sent less one: 65
  // words from 0x0100 give 63 at 0x0100 and 0 at 0x0140. A memory address has 16 bits, so 0xFFC0 +
  // 64 wraps to 0. A flash address has a low and a high word, so 0xFF80 + 128 carries into the
  // high one.
  const Case cases[] = {
      {"memory read of 65 words", [](CKQ16port& p, uint32_t* v) { return p.ReadMemory(0x0100, v, 65); },
       {{0x4000, 0x0100, 63}, {0x4000, 0x0140, 0}}},
      {"memory read past 0xFFFF goes on at 0",
       [](CKQ16port& p, uint32_t* v) { return p.ReadMemory(0xFFC0, v, 65); },
       {{0x4000, 0xFFC0, 63}, {0x4000, 0x0000, 0}}},
      {"flash write across 0x10000", [](CKQ16port& p, uint32_t* v) { return p.WriteFlash(0xFF80, v, 256); },
       {{0x3100, 0xFF80, 0x0000, 127}, {0x3100, 0x0000, 0x0001, 127}}},
      {"flash read across 0x10000", [](CKQ16port& p, uint32_t* v) { return p.ReadFlash(0xFF80, v, 129); },
       {{0x4100, 0xFF80, 0x0000, 127}, {0x4100, 0x0000, 0x0001, 0}}},
      {"flash write of 100 words", [](CKQ16port& p, uint32_t* v) { return p.WriteFlash(0x30000, v, 100); },
       {{0x3100, 0x0000, 0x0003, 99}}},
      {"two sectors", [](CKQ16port& p, uint32_t*) {
         // The sectors are erased in the order of the array, not by address.
         const uint32_t sectors[2] = {0x00028000, 0x00000000};
         return p.EraseSectors(sectors, 2);
       },
       {{0x5102, 0x0000, 0x8000, 0x0002}, {0x5102, 0x0000, 0x0000, 0x0000}}},
      {"control registers counted in 16 bits",
       [](CKQ16port& p, uint32_t*) {
         // Each register takes a request of its own, and only the low 16 bits of a value are sent:
         // 0xAAAA0001 goes out as 0x0001. Reads step by 16 registers instead, so in the next case
         // 0xFFF8 + 16 wraps to 0x0008.
         const uint32_t values[3] = {0xAAAA0001, 2, 3};
         return p.WriteControlRegisters(0xFFFE, values, 3);
       },
       {{0x1400, 0xFFFE, 0x0001}, {0x1400, 0xFFFF, 2}, {0x1400, 0x0000, 3}}},
      {"control register blocks counted in 16 bits",
       [](CKQ16port& p, uint32_t* v) { return p.ReadControlRegisters(0xFFF8, v, 20); },
       {{0x4400, 0xFFF8}, {0x4400, 0x0008}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLink link(WithMailbox(Mailbox()));
    ASSERT_TRUE(link.Open());
    std::vector<uint32_t> values(300, 0x5A5A);
    ASSERT_EQ(c.call(link.port, values.data()), 1) << link.port.GetErrorText();
    const auto requests = link.peer.Requests();
    ASSERT_EQ(requests.size(), c.requests.size());
    for (size_t k = 0; k < requests.size(); ++k) {
      // Only the leading words are compared, since write requests carry data after them; this
      // check keeps the range below inside the request.
      ASSERT_GE(requests[k].size(), c.requests[k].size());
      EXPECT_EQ(Words(requests[k].begin(), requests[k].begin() + c.requests[k].size()),
                c.requests[k])
          << "request " << k;
    }
  }
}

TEST(Commands, AnswersLandInTheCallersArray) {
  CommandLink link(WithMailbox(Mailbox()));
  ASSERT_TRUE(link.Open());
  // The peer's data words count up from request word 1 (the address).
  std::vector<uint32_t> memory(65, 0);
  // The second request is for 0x0140, so element 64 shows that its data follows the first 64
  // words, with both status words left out.
  ASSERT_EQ(link.port.ReadMemory(0x0100, memory.data(), 65), 1);
  EXPECT_EQ(memory[0], 0x0100u);
  EXPECT_EQ(memory[63], 0x013Fu);
  EXPECT_EQ(memory[64], 0x0140u);

  std::vector<uint32_t> flash(300, 0);
  // The second request asks for one word although the mailbox has 130 data words ready, so element
  // 129 must keep its 0.
  ASSERT_EQ(link.port.ReadFlash(0x0000FF80, flash.data(), 129), 1);
  EXPECT_EQ(flash[127], 0xFFFFu);
  EXPECT_EQ(flash[128], 0x0000u);
  EXPECT_EQ(flash[129], 0u) << "nothing past the words asked for";
}

// One register still costs a whole block: a status word, an unused word and 16 registers. Register
// 35 is therefore answer word 2, here 0x0100 + 35 = 0x0123. On the wire, D8 02 60 announces the 2
// request words, D3 carries them, D8 00 00 completes the request and DC polls the status; each D7
// then fetches an announced block, and D8 00 10 releases the mailbox.
TEST(Commands, ReadControlRegistersReadsAWholeBlockAndKeepsOne) {
  CommandLink link(WithMailbox([](const Words&) {
    Words answer{0x0000, 0xDEAD};  // word 1 carries nothing
    for (uint16_t r = 35; r < 51; ++r) answer.push_back(static_cast<uint16_t>(0x0100 + r));
    return answer;
  }));
  ASSERT_TRUE(link.Open());
  uint32_t values[2] = {0, 0x7777};
  ASSERT_EQ(link.port.ReadControlRegisters(35, values, 1), 1);
  EXPECT_EQ(values[0], 0x0123u);
  EXPECT_EQ(values[1], 0x7777u);
  ASSERT_EQ(link.peer.Requests().size(), 1u);
  EXPECT_EQ(link.peer.Requests()[0], (Words{0x4400, 35}));
  // 2 request words, 18 answer words: one 16-word block and one of 2.
  EXPECT_EQ(ToHex(link.peer.Frames()),
            "D8 02 60\nD3 00 44 23 00\nD8 00 00\nDC\nD8 10 60\nD7\nD8 02 60\nD7\nD8 00 10\n");

  uint16_t block[16];
  ASSERT_EQ(link.port.ReadControlBlock(35, block), 1);
  for (uint16_t k = 0; k < 16; ++k) EXPECT_EQ(block[k], 0x0100 + 35 + k);
}

TEST(Commands, StatusWordRule) {
  struct Case {
    uint16_t status;
    int result;
  };
  // A status is a refusal from 0xF000 up, that is, when its top four bits are all set. Other
  // values pass, even when they are not zero.
  const Case cases[] = {{0x0000, 1}, {0x0001, 1}, {0xEFFF, 1}, {0xF000, 0}, {0xFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Only the first request gets this status, so the write at the end of the loop shows that a
    // refusal does not stick.
    CommandLink link(WithMailbox(Mailbox(1, c.status)));
    ASSERT_TRUE(link.Open());
    uint32_t values[1] = {0x7777};
    EXPECT_EQ(link.port.ReadMemory(0x027A, values, 1), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(link.port.GetErrorText(), kNackText);
      EXPECT_EQ(values[0], 0x7777u) << "a refused answer is not copied";
    } else {
      EXPECT_EQ(values[0], 0x027Au);
    }
    EXPECT_EQ(link.port.WriteControlRegister(35, 2), 1) << "the next command is not refused";
  }
}

TEST(Commands, RefusalStopsAtOnceWithoutItsDot) {
  struct Case {
    const char* name;
    uint32_t refuseAt;
    std::function<int(CKQ16port&)> call;
    uint32_t requests;
    std::vector<uint32_t> dotsAfter;
  };
  // 2560 words make 20 flash blocks. Being static, the array can be used in the lambdas without a
  // capture.
  static uint32_t image[2560] = {};
  const Case cases[] = {
      {"fifth flash block", 5, [](CKQ16port& p) { return p.WriteFlash(0, image, 2560); }, 5,
       {1, 2, 3, 4}},
      {"first sector", 1, [](CKQ16port& p) { return p.EraseSectors(EraseSectorTable, 6); }, 1, {}},
      {"third sector", 3, [](CKQ16port& p) { return p.EraseSectors(EraseSectorTable, 6); }, 3,
       {1, 2}},
      {"second flash block read", 2, [](CKQ16port& p) { return p.ReadFlash(0, image, 2560); }, 2,
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLink link(WithMailbox(Mailbox(c.refuseAt)));
    ASSERT_TRUE(link.Open());
    EXPECT_EQ(c.call(link.port), 0);
    EXPECT_STREQ(link.port.GetErrorText(), kNackText);
    // The refused request is counted, and no request may follow it. Its dot is missing because a
    // dot is printed only after an accepted answer.
    EXPECT_EQ(link.peer.RequestCount(), c.requests);
    EXPECT_EQ(link.pane.dotsAfter, c.dotsAfter);
    EXPECT_EQ(link.pane.DotsInText(), c.dotsAfter.size());
  }
}

// Every(66, 1320) gives 66, 132 and so on up to 1320, 20 entries. step must not be 0, or the loop
// would not end.
std::vector<uint32_t> Every(uint32_t step, uint32_t last) {
  std::vector<uint32_t> at;
  for (uint32_t k = step; k <= last; k += step) at.push_back(k);
  return at;
}

TEST(Commands, ProgressDots) {
  enum Op { Write, Read, Registers, Erase };
  struct Case {
    const char* name;
    Op op;
    uint32_t n;
    uint32_t commands;
    std::vector<uint32_t> dotsAfter;  // request counts at which a dot appears
  };
  // Dots depend on the size of the whole job. A write of 2560 words prints one after each of its
  // 20 blocks, but one word less leaves a single dot, at block 20; the short reads have theirs at
  // block 15. The image takes 1332 commands: a write prints 20 dots, one every 66, and a read 15,
  // one every 88, so the last 12 commands print none. Registers start at 120, with one dot every
  // 12.
  const Case cases[] = {
      {"write 100 words", Write, 100, 1, {}},
      {"write 2559 words", Write, 2559, 20, {20}},
      {"write 2560 words", Write, 2560, 20, Every(1, 20)},
      {"write the carried image", Write, kImageWords, 1332, Every(66, 1320)},
      {"read 1920 words", Read, 1920, 15, {15}},
      {"read 2559 words", Read, 2559, 20, {15}},
      {"read the carried image", Read, kImageWords, 1332, Every(88, 1320)},
      {"write 119 control registers", Registers, 119, 119, {}},
      {"write 120 control registers", Registers, 120, 120, Every(12, 120)},
      {"erase the image sectors", Erase, kEraseSectorCount, 6, Every(1, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLink link(WithMailbox(Mailbox()));
    ASSERT_TRUE(link.Open());
    std::vector<uint32_t> values(c.n, 0);
    int result = 0;
    switch (c.op) {
      case Write: result = link.port.WriteFlash(0, ImageA, c.n); break;
      case Read: result = link.port.ReadFlash(0, values.data(), c.n); break;
      case Registers: result = link.port.WriteControlRegisters(0, values.data(), c.n); break;
      case Erase: result = link.port.EraseSectors(EraseSectorTable, c.n); break;
    }
    ASSERT_EQ(result, 1) << link.port.GetErrorText();
    EXPECT_EQ(link.peer.RequestCount(), c.commands);
    EXPECT_EQ(link.pane.dotsAfter, c.dotsAfter);
    EXPECT_EQ(link.pane.DotsInText(), c.dotsAfter.size());
    if (c.op == Write) {
      const Words last = link.peer.Requests().back();
      // For 2559 words in 20 commands this is 2559 - 2432 = 127, so the count field holds 126 and
      // the request has 131 words.
      const uint32_t lastCount = c.n - 128 * (c.commands - 1);
      EXPECT_EQ(last[3], lastCount - 1) << "count field of the last block";
      EXPECT_EQ(last.size(), 4 + lastCount);
    }
  }
}

// The progress observer hears every erased sector and every flash block, the
// last with the whole count, and nothing of a block the unit refused. It adds
// nothing on the wire.
TEST(Commands, ProgressObserverHearsEachSectorAndBlock) {
  using Op = CKQ16port::FlashOperation;
  struct Told {
    Op operation;
    uint32_t done, total;
    bool operator==(const Told&) const = default;
  };
  struct Case {
    const char* name;
    uint32_t refuseAt;
    std::function<int(CKQ16port&)> call;
    std::vector<Told> told;
  };
  static uint32_t words[640] = {};
  // done is a running total in words, or in sectors for an erase: 300 words are told as 128, 256
  // and 300, the last block holding only 44.
  const Case cases[] = {
      {"write 300 words", 0, [](CKQ16port& p) { return p.WriteFlash(0, ImageA, 300); },
       {{Op::Write, 128, 300}, {Op::Write, 256, 300}, {Op::Write, 300, 300}}},
      {"read 130 words", 0, [](CKQ16port& p) { return p.ReadFlash(0, words, 130); },
       {{Op::Read, 128, 130}, {Op::Read, 130, 130}}},
      {"erase 3 sectors", 0, [](CKQ16port& p) { return p.EraseSectors(EraseSectorTable, 3); },
       {{Op::Erase, 1, 3}, {Op::Erase, 2, 3}, {Op::Erase, 3, 3}}},
      {"write refused at the third block", 3, [](CKQ16port& p) { return p.WriteFlash(0, words, 640); },
       {{Op::Write, 128, 640}, {Op::Write, 256, 640}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> framesWithout;
    {
      // A first run without an observer gives the frames to compare with. Each run gets a new
      // Mailbox, so the refusal falls on the same request in both.
      CommandLink link(WithMailbox(Mailbox(c.refuseAt)));
      ASSERT_TRUE(link.Open());
      c.call(link.port);
      framesWithout = link.peer.Frames();
    }
    CommandLink link(WithMailbox(Mailbox(c.refuseAt)));
    ASSERT_TRUE(link.Open());
    std::vector<Told> told;
    // The lambda captures nothing; the list reaches it through the context pointer, so the cast
    // must name the type of told, and told must outlive the call.
    link.port.SetProgressObserver(
        [](void* context, Op operation, uint32_t done, uint32_t total) {
          static_cast<std::vector<Told>*>(context)->push_back({operation, done, total});
        },
        &told);
    EXPECT_EQ(c.call(link.port), c.refuseAt == 0 ? 1 : 0);
    EXPECT_TRUE(told == c.told);
    EXPECT_EQ(ToHex(link.peer.Frames()), ToHex(framesWithout));
  }
}

// Uses PeerLink itself, so no report is attached. An erase, which otherwise prints a dot for each
// sector, must still succeed.
TEST(Commands, NoReportNoDots) {
  PeerLink link(WithMailbox(Mailbox()));
  ASSERT_TRUE(link.Open());
  EXPECT_EQ(link.port.EraseSectors(EraseSectorTable, 2), 1);
  link.port.Progress(". ");  // nothing attached: nothing happens
}

}  // namespace
}  // namespace unit_test
