// The simulated unit served on a real pseudo-terminal: byte-exact traces from
// the host's side, the terminal's life (close, reopen, hang-up), the log, the
// state file and pacing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/pty_host.h"
#include "sim/state_file.h"
#include "sim/unit_model.h"
#include "tests/support/sim_host.h"

namespace {

using kqtest::Bytes;
using kqtest::HostSide;
using kqtest::PtyClient;
using kqtest::Words;

// One exchange: the bytes the host sends and the exact bytes it must get back.
struct Step {
  Bytes frame;
  Bytes reply;
};

// Puts each word on the line low byte first, after the command byte: Frame(0xDB, {0x55AA}) gives
// DB AA 55. Replies have the same layout behind 0xA5, so the tests build those with it too.
Bytes Frame(uint8_t command, const Words& words) {
  Bytes frame = {command};
  for (uint16_t w : words) {
    frame.push_back(static_cast<uint8_t>(w));
    frame.push_back(static_cast<uint8_t>(w >> 8));
  }
  return frame;
}

// Plays steps one by one and compares every reply byte.
void Play(PtyClient& client, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    // The length of the expected reply is also the count asked of Exchange. Comparing as hex makes
    // a failure readable as line bytes.
    EXPECT_EQ(kqtest::Hex(client.Exchange(steps[i].frame, steps[i].reply.size())),
              kqtest::Hex(steps[i].reply))
        << "step " << i << ": " << kqtest::Hex(steps[i].frame);
  }
}

// Polls up to 400 times, 5 ms apart, so it gives up after about two seconds. The condition is
// evaluated once more for the result, so it must be harmless to repeat.
template <typename Predicate>
bool WaitFor(Predicate done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

class Served : public testing::Test {
 protected:
  // Called by each test instead of from SetUp, so that a test can choose its options first. Until
  // it has run, host_ and client_ are null and Model() must not be used.
  void Serve(const kqsim::Options& options = kqsim::Options()) {
    host_ = std::make_unique<kqsim::PtyHost>(options);
    std::string error;
    ASSERT_TRUE(host_->Start(&error)) << error;
    client_ = std::make_unique<PtyClient>(host_->Path());
    ASSERT_TRUE(client_->IsOpen()) << host_->Path();
  }
  kqsim::UnitModel& Model() { return host_->Model(); }

  std::unique_ptr<kqsim::PtyHost> host_;
  // Declared after host_ and therefore destroyed first: the client closes its end before the host
  // goes away.
  std::unique_ptr<PtyClient> client_;
};

const Bytes kAck = {0x06};
// 0xA5 and then the word 0x0011, low byte first. The ready bit is bit 0; a unit with nothing ready
// answers 0x0010.
const Bytes kReady = {0xA5, 0x11, 0x00};

TEST_F(Served, OneWordMemoryReadByteForByte) {
  Serve();
  // The low byte after D8 is the block length: 03 announces the three request words 0x4000, 0x0210
  // and 0x0000. The two answer words are announced the same way and come back as 0x0001 and
  // 0x000D, which is the default build 13 at address 528.
  Play(*client_, {
                     {{0xD8, 0x03, 0x60}, kAck},
                     {{0xD3, 0x00, 0x40, 0x10, 0x02, 0x00, 0x00}, kAck},
                     {{0xD8, 0x00, 0x00}, kAck},
                     {{0xDC}, kReady},
                     {{0xD8, 0x02, 0x60}, kAck},
                     {{0xD7}, {0xA5, 0x01, 0x00, 0x0D, 0x00}},
                     {{0xD8, 0x00, 0x10}, kAck},
                 });
  // Once released, the ready bit is clear again.
  Play(*client_, {{{0xDC}, {0xA5, 0x10, 0x00}}});
  EXPECT_EQ(Model().GetCounters().protocolErrors, 0u);
  // Seven frames in the first sequence and the one status read after it.
  EXPECT_EQ(host_->FramesReceived(), 8u);
}

TEST_F(Served, LinkTestCycleByteForByte) {
  Serve();
  for (int cycle = 0; cycle < 20; ++cycle) {
    // DB leaves the word 0x55AA in the unit and DF reads it back; that read is what the echo
    // counter counts, once per cycle.
    Play(*client_, {
                       {{0xD8, 0x01, 0x2B}, kAck},
                       {{0xDB, 0xAA, 0x55}, kAck},
                       {{0xD8, 0x01, 0x2B}, kAck},
                       {{0xDF}, {0xA5, 0xAA, 0x55}},
                   });
  }
  EXPECT_EQ(Model().GetCounters().echoReads, 20u);
}

TEST_F(Served, TwoWordBlockReadAfterAnnouncement) {
  Serve();
  // The two words are written singly, without a block length. Only the read needs the announcement
  // of two, and it returns them in the order they were written.
  Play(*client_, {
                     {{0xDB, 0x34, 0x12}, kAck},
                     {{0xDB, 0x78, 0x56}, kAck},
                     {{0xD8, 0x01, 0x2B}, kAck},
                     {{0xD8, 0x02, 0x60}, kAck},
                     {{0xD7}, {0xA5, 0x34, 0x12, 0x78, 0x56}},
                 });
}

// 40 words go out as 16 (announced), 16 (not announced) and 8 (announced);
// 17 as an announced 16 and a single word. Each comes back in full.
TEST_F(Served, ChunkedRequestsOfFortyAndSeventeenWords) {
  Serve();
  for (const size_t count : {40u, 17u}) {
    Words words(count);
    // Both bytes change with the index, as in 0x8000, 0x8101, 0x8202, so a lost, repeated or
    // byte-swapped word shows up in the comparison.
    for (size_t i = 0; i < count; ++i) words[i] = static_cast<uint16_t>(0x0101 * i + 0x8000);
    std::vector<Step> steps = {{{0xD8, 0x10, 0x60}, kAck},
                               {Frame(0xD3, Words(words.begin(), words.begin() + 16)), kAck}};
    if (count == 40) {
      // The length of 16 announced before still stands, so this block follows directly. The last 8
      // words need a new announcement because their length differs.
      steps.push_back({Frame(0xD3, Words(words.begin() + 16, words.begin() + 32)), kAck});
      steps.push_back({{0xD8, 0x08, 0x60}, kAck});
      steps.push_back({Frame(0xD3, Words(words.begin() + 32, words.end())), kAck});
    } else {
      // 17 - 16 leaves one word, which goes out as a single-word frame and needs no announcement.
      steps.push_back({Frame(0xDB, {words[16]}), kAck});
    }
    steps.push_back({{0xD8, 0x01, 0x2B}, kAck});
    Play(*client_, steps);
    HostSide host(*client_);
    Words back;
    ASSERT_TRUE(host.ReadChunked(3, count, &back));
    EXPECT_EQ(back, words);
  }
  EXPECT_EQ(Model().GetCounters().protocolErrors, 0u);
}

TEST_F(Served, FlashWriteAndReadOf128WordsFrameByFrame) {
  kqsim::Options options;
  options.flash = kqsim::FlashStart::Blank;
  Serve(options);
  Words data(128);
  // The values run from 0xC000 to 0xC17D, so none equals 0xFFFF and a word that stayed blank
  // cannot pass for a written one.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>(0xC000 + 3 * i);
  const Words request = kqtest::FlashWriteRequest(0xFF80, data);
  // 128 data words behind a header of 4. The last header word is the count less one, hence 127.
  ASSERT_EQ(request.size(), 132u);
  EXPECT_EQ((Words(request.begin(), request.begin() + 4)), (Words{0x3100, 0xFF80, 0x0000, 127}));

  // 132 words are 8 blocks of 16 and a rest of 4. One announcement serves the eight full blocks,
  // and the rest gets its own.
  std::vector<Step> write = {{{0xD8, 0x10, 0x60}, kAck}};
  for (size_t b = 0; b < 8; ++b) {
    write.push_back({Frame(0xD3, Words(request.begin() + 16 * b, request.begin() + 16 * b + 16)), kAck});
  }
  write.push_back({{0xD8, 0x04, 0x60}, kAck});
  write.push_back({Frame(0xD3, Words(request.begin() + 128, request.end())), kAck});
  // After the last block, D8 00 00 has the unit carry out the request. DC then reports it ready,
  // DF fetches the one-word answer 0x0001, and D8 00 10 releases the unit.
  write.push_back({{0xD8, 0x00, 0x00}, kAck});
  write.push_back({{0xDC}, kReady});
  write.push_back({{0xDF}, {0xA5, 0x01, 0x00}});
  write.push_back({{0xD8, 0x00, 0x10}, kAck});
  Play(*client_, write);
  // The block covers 0xFF80 to 0xFF80 + 127 = 0xFFFF. The words just before and just after it must
  // still be blank.
  EXPECT_EQ(Model().FlashWord(0xFF7F), 0xFFFF);
  EXPECT_EQ(Model().FlashWord(0xFF80), data[0]);
  EXPECT_EQ(Model().FlashWord(0xFFFF), data[127]);
  EXPECT_EQ(Model().FlashWord(0x10000), 0xFFFF);

  std::vector<Step> read = {
      {{0xD8, 0x04, 0x60}, kAck},
      {Frame(0xD3, {0x4100, 0xFF80, 0x0000, 127}), kAck},
      {{0xD8, 0x00, 0x00}, kAck},
      {{0xDC}, kReady},
      {{0xD8, 0x10, 0x60}, kAck},
  };
  // The answer is the status word and 128 data words, 129 in all: 8 blocks of 16, and one word
  // left over that is fetched with DF.
  Words answer = {0x0001};
  answer.insert(answer.end(), data.begin(), data.end());
  for (size_t b = 0; b < 8; ++b) {
    Bytes reply = Frame(0xA5, Words(answer.begin() + 16 * b, answer.begin() + 16 * b + 16));
    read.push_back({{0xD7}, reply});
  }
  read.push_back({{0xDF}, Frame(0xA5, {answer[128]})});
  read.push_back({{0xD8, 0x00, 0x10}, kAck});
  Play(*client_, read);
  EXPECT_EQ(Model().GetCounters().protocolErrors, 0u);
}

TEST_F(Served, BadFrameGetsNoAnswerOnTheLineEither) {
  Serve();
  // A block read on a fresh unit, with no block announced before it. The unit counts an error and
  // stays silent.
  EXPECT_TRUE(client_->Exchange({0xD7}, 5).empty());
  EXPECT_EQ(Model().GetCounters().protocolErrors, 1u);
  // Waits a little longer than the unit's quiet time, so that the next frame is sent only after
  // the line has been silent that long.
  std::this_thread::sleep_for(std::chrono::milliseconds(kqsim::kQuietMs + 20));
  Play(*client_, {{{0xDC}, {0xA5, 0x10, 0x00}}});
}

TEST_F(Served, KeepsServingWhenTheTerminalIsOpenedAgain) {
  Serve();
  // Sets the block length to 3, which the last check expects to find unchanged after the terminal
  // was closed and reopened.
  Play(*client_, {{{0xD8, 0x03, 0x60}, kAck}});
  EXPECT_FALSE(host_->PeerClosed());
  client_->Close();
  // The host notices the close in its own time, so this has to be polled.
  ASSERT_TRUE(WaitFor([&] { return host_->PeerClosed(); }));
  EXPECT_TRUE(host_->Serving());
  PtyClient again(host_->Path());
  ASSERT_TRUE(again.IsOpen());
  Play(again, {{{0xD8, 0x01, 0x2B}, kAck}});
  EXPECT_EQ(Model().BlockLength(), 3u);  // the unit itself did not notice
}

TEST_F(Served, OnceStopsWhenTheTerminalIsClosed) {
  kqsim::Options options;
  options.once = true;
  Serve(options);
  Play(*client_, {{{0xD8, 0x01, 0x2B}, kAck}});
  client_->Close();
  EXPECT_TRUE(WaitFor([&] { return !host_->Serving(); }));
  EXPECT_TRUE(host_->PeerClosed());
}

TEST_F(Served, CloseAfterFrameKHangsUpTheLine) {
  kqsim::Options options;
  // The first frame is still answered and the line closes on the second. That one goes out with
  // Send, because the test is after the hang-up and not a reply.
  options.faults.closeAfterFrame = 2;
  Serve(options);
  Play(*client_, {{{0xD8, 0x01, 0x2B}, kAck}});
  ASSERT_TRUE(client_->Send({0xDC}));
  EXPECT_TRUE(client_->SeesHangUp(2000));
  EXPECT_TRUE(WaitFor([&] { return host_->LineClosed() && !host_->Serving(); }));
  // The unit's side ended the line while the client still had it open, so this must not count as a
  // close by the peer.
  EXPECT_FALSE(host_->PeerClosed());
}

TEST_F(Served, StopsWhileTheTerminalIsStillOpen) {
  Serve();
  Play(*client_, {{{0xD8, 0x01, 0x2B}, kAck}});
  host_->Stop();
  EXPECT_FALSE(host_->Serving());
  EXPECT_TRUE(client_->SeesHangUp(2000));
  host_->Stop();  // twice is harmless
}

TEST(PtyHost, StartsOnceOnly) {
  kqsim::PtyHost host{kqsim::Options()};
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  EXPECT_FALSE(host.Start(&error));
  EXPECT_FALSE(error.empty());
}

// The process id in the name keeps test programs running at the same time off each other's files.
std::string TempPath(const char* name) {
  return testing::TempDir() + "kqsim_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(Served, LogsEveryExchangeInHex) {
  kqsim::Options options;
  options.logPath = TempPath("exchanges.log");
  Serve(options);
  Play(*client_, {{{0xD8, 0x01, 0x2B}, kAck}, {{0xDB, 0xAA, 0x55}, kAck}});
  // The reply is not checked here; the log line below shows that there was none, with "--" and the
  // reason.
  client_->Exchange({0xDD}, 3);
  host_->Stop();
  EXPECT_EQ(ReadFile(options.logPath),
            "D8 01 2B > 06\nDB AA 55 > 06\nDD > --  ! registers 1 and 2 are not used\n");
  std::remove(options.logPath.c_str());
}

TEST(PtyHost, RefusesToStartOnALogItCannotWrite) {
  kqsim::Options options;
  options.logPath = "/nonexistent-dir/exchanges.log";
  kqsim::PtyHost host(options);
  std::string error;
  EXPECT_FALSE(host.Start(&error));
  EXPECT_NE(error.find("/nonexistent-dir/exchanges.log"), std::string::npos) << error;
  EXPECT_FALSE(host.Serving());
}

TEST(PtyHost, StateFileCarriesTheFlashToTheNextUnit) {
  const std::string path = TempPath("state");
  // A file left by an earlier run would win over the blank start flash.
  std::remove(path.c_str());
  kqsim::Options options;
  options.flash = kqsim::FlashStart::Blank;
  options.statePath = path;
  options.build = 12;
  {
    kqsim::PtyHost host(options);
    std::string error;
    ASSERT_TRUE(host.Start(&error)) << error;
    PtyClient client(host.Path());
    HostSide side(client);
    Words answer;
    ASSERT_TRUE(side.Command(kqtest::FlashWriteRequest(0x29980, {0x1234, 0x5678}), 1, &answer));
    // Sets control register 35 to 2, so that the file is shown to carry registers as well as
    // flash.
    ASSERT_TRUE(side.Command({0x1400, 35, 0x0002}, 1, &answer));
    // Kept by the time the answer could be read, not only when the unit stops.
    kqsim::UnitStore saved;
    bool missing = true;
    ASSERT_TRUE(kqsim::LoadStateFile(path, &saved, &missing, &error)) << error;
    EXPECT_EQ(saved.flash[0x29981], 0x5678);
    EXPECT_EQ(saved.control[35], 0x0002);
  }
  options.build = 13;
  options.flash = kqsim::FlashStart::Current;  // the file wins over the start flash
  kqsim::PtyHost host(options);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  EXPECT_EQ(host.Model().FlashWord(0x29980), 0x1234);
  // Still blank although the options ask for the current image, because the flash came from the
  // file.
  EXPECT_EQ(host.Model().FlashWord(0), 0xFFFF);
  EXPECT_EQ(host.Model().ControlRegister(35), 0x0002);
  EXPECT_EQ(host.Model().MemoryWord(kqsim::kBuildAddress), 13);  // the build it runs now
  std::remove(path.c_str());
}

TEST(PtyHost, RefusesToStartOnABrokenStateFile) {
  const std::string path = TempPath("broken_state");
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // Start reads it.
  std::ofstream(path) << "not a state";
  kqsim::Options options;
  options.statePath = path;
  kqsim::PtyHost host(options);
  std::string error;
  EXPECT_FALSE(host.Start(&error));
  EXPECT_NE(error.find("wrong size"), std::string::npos) << error;
  std::remove(path.c_str());
}

// Pacing can only make the line slower, never faster than its 230400 bit/s.
TEST(PtyHost, PacedBytesTakeAtLeastTheirWireTime) {
  kqsim::Options options;
  options.pace = true;
  kqsim::PtyHost host(options);
  std::string error;
  ASSERT_TRUE(host.Start(&error)) << error;
  PtyClient client(host.Path());
  const auto start = std::chrono::steady_clock::now();
  constexpr int kPolls = 100;
  for (int i = 0; i < kPolls; ++i) ASSERT_EQ(client.Exchange({0xDC}, 3).size(), 3u);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 4 bytes of 10 bits each per exchange.
  EXPECT_GE(elapsed, std::chrono::microseconds(kPolls * 4 * 10 * 1000000LL / 230400));
}

}  // namespace
