#pragma once
// A scripted stand-in for the unit on a real pseudo-terminal, for byte-exact
// traces of the programmer's side. A thread serves the master end: it records
// every frame it receives and answers it as its script says (one acknowledge
// byte per write frame, a lead byte and the words asked for per read frame).
// It models just enough of the mailbox to answer commands through a callback.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace unit_test {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

struct Script {
  uint8_t ack = 0xA5;   // acknowledge byte of every write frame
  uint8_t lead = 0x5A;  // first byte of every read answer
  uint16_t busyStatus = 0xFFFE;  // register 0 while no answer is ready: every bit but the ready bit
  uint32_t busyPolls = 0;        // polls answered busy before the answer is ready
  bool neverReady = false;
  uint32_t shortReplyOnRead = 0;  // the k-th read frame (from 1) is answered one byte short
  uint32_t trickleRead = 0;       // the k-th read frame is answered one byte at a time...
  uint32_t trickleGapMs = 0;      // ...with this pause before each byte after the first
  uint32_t silentOnFrame = 0;     // the k-th frame (from 1) gets no reply at all
  uint32_t silentFrom = 0;        // no frame from the k-th on gets a reply
  uint32_t surplusOnFrame = 0;    // the k-th frame's reply goes out with bytes of more:
  Bytes surplusBefore;            //   these in front of it, in the same write
  Bytes surplusAfter;             //   these behind it, in the same write or,
  uint32_t surplusAfterMs = 0;    //   when not 0, in a write of their own this much later
  // Answer of a completed request (status word first); by default status 0
  // and words 0x1000, 0x1001, ...
  std::function<Words(const Words& request)> mailbox;
};

struct Exchange {
  Bytes sent;   // one frame as the programmer sent it
  Bytes reply;  // what the peer answered
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(Script script = Script());
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // Opens the terminal and starts serving; false with a reason on failure.
  bool Start(std::string* error);
  const std::string& Path() const { return path_; }

  // Read back while the programmer is idle.
  std::vector<Exchange> Exchanges() const;
  std::vector<Bytes> Frames() const;
  std::vector<Words> Requests() const;  // every completed mailbox request
  uint32_t RequestCount() const { return requestCount_.load(); }
  void ClearLog();

  // Words that the next reads of register 3 return, before any echo.
  void QueueRegister3(const Words& words);

 private:
  void Serve();
  size_t FrameLength(const Bytes& pending) const;
  Bytes Answer(const Bytes& frame);
  void WriteRegister(uint8_t reg, uint16_t word);
  uint16_t ReadRegister(uint8_t reg);
  void Send(const Bytes& reply, bool trickle);

  Script script_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // held so that the master never sees the line hang up
  int wake_[2] = {-1, -1};
  std::thread thread_;

  // Unit state, touched by the serving thread only.
  uint32_t blockLength_ = 0;
  uint16_t lastRegister3_ = 0;
  Words request_;
  Words answer_;
  size_t answerPos_ = 0;
  bool pending_ = false;
  uint32_t pollsLeft_ = 0;
  uint32_t framesSeen_ = 0;
  uint32_t readsSeen_ = 0;

  mutable std::mutex mutex_;  // guards the log and the register 3 queue
  std::vector<Exchange> log_;
  std::vector<Words> requests_;
  Words queued3_;
  std::atomic<uint32_t> requestCount_{0};
};

}  // namespace unit_test
