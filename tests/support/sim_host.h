#pragma once
// A small host of our own for driving the simulated unit in tests: raw bytes
// over a real pseudo-terminal, or straight into the model with a clock the
// test moves. It speaks the frames from the host's side just far enough to
// load the unit, and is no part of the programmer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/unit_model.h"

namespace kqtest {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

std::string Hex(const Bytes& bytes);

// One frame out, whatever comes back within the wait (at most replyLength bytes).
class Link {
 public:
  virtual ~Link() = default;
  virtual Bytes Exchange(const Bytes& frame, size_t replyLength) = 0;
};

// Bytes straight into a model; every exchange moves its clock by stepMs.
class ModelLink : public Link {
 public:
  explicit ModelLink(const kqsim::Options& options = kqsim::Options()) : model(options) {}
  Bytes Exchange(const Bytes& frame, size_t replyLength) override;

  kqsim::UnitModel model;
  kqsim::Output out;
  uint64_t nowMs = 1000;
  uint64_t stepMs = 0;
};

// The slave side of a pseudo-terminal, opened raw as the programmer would.
class PtyClient : public Link {
 public:
  explicit PtyClient(const std::string& path);
  ~PtyClient() override;
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  bool Send(const Bytes& bytes);
  // Reads until count bytes came or waitMs passed without completing them.
  Bytes Receive(size_t count, int waitMs = 1000);
  Bytes Exchange(const Bytes& frame, size_t replyLength) override;
  // True when the other end is gone: a read gives end of file or an error.
  bool SeesHangUp(int waitMs);

  int waitMs = 1000;  // for Exchange

 private:
  int fd_ = -1;
};

// Frames from the host's side: single words, announced blocks, mailbox commands.
class HostSide {
 public:
  explicit HostSide(Link& link) : link_(link) {}

  bool WriteWord(uint8_t reg, uint16_t word);
  bool ReadWord(uint8_t reg, uint16_t* word);
  bool Announce(uint32_t n);
  // 1 word goes as a single frame; more as one block, announced when the
  // length differs from the last one announced.
  bool WriteWords(uint8_t reg, const Words& words);
  bool ReadWords(uint8_t reg, size_t n, Words* words);
  // Like the programmer's chunking: blocks of up to 16 words.
  bool WriteChunked(uint8_t reg, const Words& words);
  bool ReadChunked(uint8_t reg, size_t n, Words* words);
  // Request in, complete, poll for ready (at most maxPolls), answer out, release.
  bool Command(const Words& request, size_t answerWords, Words* answer, int maxPolls = 5000);
  // One link-test cycle; the word read back.
  bool LinkCycle(uint16_t* echoed);
  void ForgetBlockLength() { blockLength_ = 0; }

 private:
  Link& link_;
  uint32_t blockLength_ = 0;
};

Words FlashWriteRequest(uint32_t address, const Words& data);
Words FlashReadRequest(uint32_t address, uint32_t count);
Words EraseRequest(uint32_t address);

}  // namespace kqtest
