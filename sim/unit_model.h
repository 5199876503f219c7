#pragma once
// The unit's end of the wire as a byte-in, byte-out state machine: the four
// host registers and their frames, the announced block length, the mailbox
// with its ready bit, the commands, and the injected faults. It does no I/O:
// the caller hands in the bytes received with the time they arrived and
// sends what comes out. Every public member locks, so tests may inspect the
// model from another thread while a PtyHost serves it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_unit.h"
#include "sim/unit_commands.h"
#include "sim/unit_store.h"

namespace kqsim {

constexpr uint8_t kAckByte = 0x06;   // answers every write frame
constexpr uint8_t kLeadByte = 0xA5;  // first byte of every read answer
constexpr uint8_t kNoiseByte = 0xFF;  // the stray byte of Faults::noiseByteFrame
// Register 0 as read: bit 0 = an answer is ready; bit 4 is always set (the
// processor runs), so a host that compares the whole word is caught.
constexpr uint16_t kStatusRunning = 0x0010;
constexpr uint16_t kStatusReady = 0x0001;
// Register 0 as written.
constexpr uint16_t kCtlBlockLength = 0x6000;  // + n, n from 2 to 32
constexpr uint16_t kCtlLoopback = 0x2B01;
constexpr uint16_t kCtlRequestComplete = 0x0000;
constexpr uint16_t kCtlRelease = 0x1000;
// A frame not complete after this long is dropped; after a protocol error the
// unit ignores the line until it has been quiet this long.
constexpr uint64_t kQuietMs = 50;

struct Counters {
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  uint64_t frames = 0;      // complete frames, sensible or not
  uint64_t readFrames = 0;  // complete read frames
  uint64_t commands = 0;    // request-complete words taken (mailbox commands)
  uint64_t nacks = 0;       // commands answered with a refused status
  uint64_t echoReads = 0;   // link-test read-backs (reads of a looped-back request)
  uint64_t protocolErrors = 0;
  uint64_t abandonedAnswers = 0;  // a new request began before the answer was released
};

// What one call of Receive or Tick produced.
struct Output {
  std::vector<uint8_t> reply;     // bytes to send, in order
  std::vector<std::string> log;   // one line per exchange, when logging is on
  bool stateChanged = false;      // memory, registers or flash changed
  bool closeLine = false;         // the unit drops the line (fault injection)
  // Bytes from this index on go out lateMs after the ones before it
  // (Faults::surplusLateMs); past the end of reply when none do.
  size_t lateFrom = SIZE_MAX;
  uint32_t lateMs = 0;
  void Clear();
};

class UnitModel {
 public:
  explicit UnitModel(const Options& options);
  UnitModel(const UnitModel&) = delete;
  UnitModel& operator=(const UnitModel&) = delete;

  // Bytes that arrived at nowMs (any monotonic millisecond clock).
  void Receive(const uint8_t* data, size_t count, uint64_t nowMs, Output* out);
  // Lets time pass with no byte: drops a frame left incomplete too long.
  void Tick(uint64_t nowMs, Output* out);
  // The terminal was closed: a half-received frame is forgotten. The unit
  // itself keeps running, mailbox and block length included.
  void LineReset();
  void SetLogging(bool on);

  uint16_t FlashWord(uint32_t address) const;
  void SetFlashWord(uint32_t address, uint16_t value);
  uint16_t ControlRegister(uint16_t index) const;
  void SetControlRegister(uint16_t index, uint16_t value);
  uint16_t MemoryWord(uint16_t address) const;
  void SetMemoryWord(uint16_t address, uint16_t value);
  uint32_t BlockLength() const;  // 0 while none was announced
  Counters GetCounters() const;
  std::string LastProtocolError() const;

  // The store as a whole, for the state file.
  UnitStore Snapshot() const;
  void Restore(const UnitStore& store);

 private:
  enum class AnswerKind { None, Echo, Command };

  void ExpireQuiet(uint64_t nowMs, Output* out);
  void TakeByte(uint8_t byte, uint64_t nowMs, Output* out);
  size_t FrameLength(uint8_t command) const;
  void HandleFrame(uint64_t nowMs, Output* out);
  const char* WriteRegister(unsigned reg, const uint16_t* words, size_t n, uint64_t nowMs,
                            Output* out);
  const char* ReadRegister(unsigned reg, size_t n, uint64_t nowMs, uint16_t* words);
  const char* Control(uint16_t word, uint64_t nowMs, Output* out);
  const char* RequestComplete(uint64_t nowMs, Output* out);
  const char* MailboxRead(size_t n, uint64_t nowMs, uint16_t* words);
  bool AnswerReady(uint64_t nowMs) const;
  void SendReply(uint64_t frame, uint8_t* reply, size_t length, const char* note, Output* out);
  void ProtocolError(const uint8_t* bytes, size_t n, const char* why, Output* out);
  void LogExchange(const uint8_t* frame, size_t n, const uint8_t* reply, size_t m,
                   const char* note, Output* out) const;

  mutable std::mutex mutex_;
  const Faults faults_;
  UnitStore store_;
  Counters counters_;
  std::string lastError_;
  bool logging_ = false;
  const char* injected_ = nullptr;  // a fault injected by the frame in hand, for the log

  // Line and frame layer.
  uint8_t frame_[1 + 2 * 32] = {};
  size_t frameLength_ = 0;  // bytes of the frame received so far
  size_t frameExpected_ = 0;
  uint64_t lastByteMs_ = 0;
  bool discarding_ = false;  // after a protocol error, until the line is quiet
  bool hung_ = false;        // no more answers (fault injection)
  bool closed_ = false;      // the line was dropped (fault injection)
  uint32_t blockLength_ = 0;

  // Mailbox.
  std::vector<uint16_t> request_;
  std::vector<uint16_t> answer_;
  size_t answerPos_ = 0;
  AnswerKind answerKind_ = AnswerKind::None;
  uint64_t readyAtMs_ = 0;
  CommandResult result_;
};

}  // namespace kqsim
