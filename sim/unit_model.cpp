/*
 * Turns received bytes into frames, frames into register reads and writes, and those into mailbox
 * commands on the store. Register 3 writes gather a request, a control word in register 0 runs it
 * or echoes it, and register 3 reads then walk through the answer. Register handlers return null
 * or the reason for a protocol error, which silences the unit until the line has been quiet.
 * Private members expect the mutex to be held already, since the public ones take it and it is not
 * recursive.
 */
#include "sim/unit_model.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace kqsim {
namespace {

// A ready time that a millisecond clock does not reach in practice.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// Four chars hold a space, two digits and the terminator. With n = 0 bytes is not touched, so it
// may be null.
void AppendHex(const uint8_t* bytes, size_t n, std::string* text) {
  char hex[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
    text->append(hex);
  }
}

}  // namespace

void Output::Clear() {
  reply.clear();
  log.clear();
  stateChanged = false;
  closeLine = false;
  lateFrom = SIZE_MAX;
  lateMs = 0;
}

UnitModel::UnitModel(const Options& options) : faults_(options.faults) {
  InitStore(options, &store_);
  request_.reserve(kMaxRequestWords);
  answer_.reserve(kMaxAnswerWords);
}

// The silence before these bytes is judged first, against the old lastByteMs_: a frame whose rest
// comes too late is dropped, and the new bytes start a fresh one.
void UnitModel::Receive(const uint8_t* data, size_t count, uint64_t nowMs, Output* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  counters_.bytesIn += count;
  ExpireQuiet(nowMs, out);
  size_t i = 0;
  while (i < count && !closed_ && !discarding_) TakeByte(data[i++], nowMs, out);
  // Bytes left over here follow a protocol error, perhaps one raised earlier in this same call.
  if (i < count && !closed_) {
    LogExchange(data + i, count - i, nullptr, 0, "ignored until the line is quiet", out);
  }
  // Ignored bytes count as activity too, so a host that keeps sending keeps the unit discarding.
  if (count > 0) lastByteMs_ = nowMs;
}

void UnitModel::Tick(uint64_t nowMs, Output* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  ExpireQuiet(nowMs, out);
}

// Also ends discarding, but hung_ and closed_ stay as they are.
void UnitModel::LineReset() {
  std::lock_guard<std::mutex> lock(mutex_);
  frameLength_ = 0;
  discarding_ = false;
}

void UnitModel::SetLogging(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  logging_ = on;
}

void UnitModel::ExpireQuiet(uint64_t nowMs, Output* out) {
  // With the last byte at 1000, a call at 1049 returns here and one at 1050 goes on.
  if (nowMs < lastByteMs_ + kQuietMs) return;
  discarding_ = false;
  if (frameLength_ > 0) {
    ProtocolError(frame_, frameLength_, "frame left incomplete", out);
    discarding_ = false;  // the line is quiet already
  }
}

void UnitModel::TakeByte(uint8_t byte, uint64_t nowMs, Output* out) {
  if (frameLength_ == 0) {
    if ((byte & 0xF0) != 0xD0) return ProtocolError(&byte, 1, "not a command byte", out);
    // Fixed at the first byte; a newly announced block length therefore counts from the next
    // frame.
    frameExpected_ = FrameLength(byte);
    if (frameExpected_ == 0) {
      return ProtocolError(&byte, 1, "block frame with no block length announced", out);
    }
  }
  frame_[frameLength_++] = byte;
  if (frameLength_ < frameExpected_) return;
  HandleFrame(nowMs, out);
  // Reset only now, because HandleFrame still needs the length for its log lines.
  frameLength_ = 0;
}

// Bit 3 selects a single word instead of a block, bit 2 a read, which is just the command byte. So
// 0xD8 takes 3 bytes, 0xD7 takes 1, and 0xD3 takes 33 at block length 16. The result 0 means a
// block frame before any length was announced.
size_t UnitModel::FrameLength(uint8_t command) const {
  const size_t words = (command & 0x08) ? 1 : blockLength_;
  if (words == 0) return 0;
  return (command & 0x04) ? 1 : 1 + 2 * words;
}

void UnitModel::HandleFrame(uint64_t nowMs, Output* out) {
  const uint64_t number = ++counters_.frames;
  const uint8_t command = frame_[0];
  const bool read = command & 0x04;
  if (read) ++counters_.readFrames;
  const unsigned reg = command & 0x03;
  const size_t n = (command & 0x08) ? 1 : blockLength_;

  // With noAckAfterFrame = 5, frames 1 to 5 are answered; from the 6th on, frames are counted but
  // no longer reach the registers.
  if (faults_.noAckAfterFrame != 0 && number > faults_.noAckAfterFrame) hung_ = true;
  uint8_t reply[1 + 2 * 32];
  size_t replyLength = 0;
  const char* note = nullptr;
  if (hung_) {
    note = "no answer (unit hung)";
  } else {
    uint16_t words[32];
    const char* error = nullptr;
    if (read) {
      error = ReadRegister(reg, n, nowMs, words);
      reply[replyLength++] = kLeadByte;
      for (size_t j = 0; j < n; ++j) {
        reply[replyLength++] = static_cast<uint8_t>(words[j]);
        reply[replyLength++] = static_cast<uint8_t>(words[j] >> 8);
      }
      // readFrames is at least 1 here, so a setting of 0 leaves this fault off.
      if (faults_.shortReplyOnRead == counters_.readFrames) {
        --replyLength;
        note = "one byte short (injected)";
      }
    } else {
      for (size_t j = 0; j < n; ++j) words[j] = frame_[1 + 2 * j] | (frame_[2 + 2 * j] << 8);
      error = WriteRegister(reg, words, n, nowMs, out);
      reply[replyLength++] = kAckByte;
    }
    // An error cancels the reply or acknowledgement prepared above: the host sees only silence.
    if (error) {
      ProtocolError(frame_, frameLength_, error, out);
      replyLength = 0;
    }
  }
  // Set deeper down by RequestComplete or MailboxRead; cleared at once so that it does not mark
  // the next frame.
  if (injected_ != nullptr) note = injected_;
  injected_ = nullptr;
  // The line drops before the answer of the k-th frame can leave: bytes
  // written just before a pseudo-terminal closes are lost anyway.
  if (faults_.closeAfterFrame != 0 && number == faults_.closeAfterFrame) {
    // The frame has already taken effect, and Receive takes no more bytes from now on.
    closed_ = true;
    out->closeLine = true;
    LogExchange(frame_, frameLength_, nullptr, 0, "line closed (injected)", out);
    return;
  }
  // A hung unit still passes through here with length 0, so that its silence is logged.
  if (replyLength > 0 || hung_) SendReply(number, reply, replyLength, note, out);
}

// The reply as it leaves, with the faults that garble it on the way.
void UnitModel::SendReply(uint64_t frame, uint8_t* reply, size_t length, const char* note,
                          Output* out) {
  // The output may already hold replies to earlier frames of the same call.
  const size_t start = out->reply.size();
  if (length > 0) {
    if (faults_.noiseByteFrame == frame) {
      out->reply.push_back(kNoiseByte);
      note = "stray byte before the reply (injected)";
    }
    if (faults_.corruptReplyFrame == frame) {
      // Flipped before the repeat below, so both copies carry the error: an acknowledgement 0x06
      // leaves as 0x07.
      reply[length - 1] ^= 0x01;
      note = "lowest bit of the last byte flipped (injected)";
    }
  }
  out->reply.insert(out->reply.end(), reply, reply + length);
  if (length > 0 && faults_.repeatReplyFrame == frame) {
    out->reply.insert(out->reply.end(), reply, reply + length);
    note = "reply sent twice (injected)";
  }
  const size_t sent = out->reply.size() - start;
  // Holds back as many trailing bytes as were added. A stray byte before a one-byte reply goes out
  // at once and the reply itself late. There is one index per Output, so the first surplus sets it
  // and whatever is appended later is late as well.
  if (sent > length && faults_.surplusLateMs > 0 && out->lateFrom == SIZE_MAX) {
    out->lateFrom = start + length;
    out->lateMs = faults_.surplusLateMs;
  }
  counters_.bytesOut += sent;
  LogExchange(frame_, frameLength_, out->reply.data() + start, sent, note, out);
}

const char* UnitModel::WriteRegister(unsigned reg, const uint16_t* words, size_t n,
                                     uint64_t nowMs, Output* out) {
  if (reg == 0) return n == 1 ? Control(words[0], nowMs, out) : "block write to register 0";
  if (reg != 3) return "registers 1 and 2 are not used";
  // Checked before appending, so a refused write leaves the request as it was.
  if (request_.size() + n > kMaxRequestWords) return "request longer than the mailbox";
  if (answerKind_ == AnswerKind::Command) {
    // A new request while the last answer was never released: the host gave
    // up on it, and the unit drops it.
    ++counters_.abandonedAnswers;
    answerKind_ = AnswerKind::None;
    answer_.clear();
  }
  // Requests build up over several frames: 132 words at block length 32 can come as four blocks
  // and four single words.
  request_.insert(request_.end(), words, words + n);
  return nullptr;
}

const char* UnitModel::Control(uint16_t word, uint64_t nowMs, Output* out) {
  // 0x6010 announces 16 words; 0x6001 and 0x6021 are refused and the former length stays.
  if ((word & 0xF000) == kCtlBlockLength) {
    const uint32_t n = word & 0x0FFF;
    if (n < 2 || n > 32) return "block length out of range";
    blockLength_ = n;
    return nullptr;
  }
  switch (word) {
    case kCtlLoopback:  // what was loaded comes back out of register 3
      answer_ = request_;
      request_.clear();
      answerPos_ = 0;
      answerKind_ = AnswerKind::Echo;
      return nullptr;
    case kCtlRequestComplete:
      return RequestComplete(nowMs, out);
    case kCtlRelease:
      // An echo does not count as ready, so releasing one is a protocol error; it stays until a
      // new answer replaces it.
      if (!AnswerReady(nowMs)) return "release word with no ready answer";
      answerKind_ = AnswerKind::None;
      answer_.clear();
      return nullptr;
    default:
      return "unknown control word";
  }
}

const char* UnitModel::RequestComplete(uint64_t nowMs, Output* out) {
  if (answerKind_ == AnswerKind::Command) return "request complete while an answer is outstanding";
  const uint64_t number = ++counters_.commands;
  // The command is refused without running, so the store is untouched. result_ still holds the
  // previous command's outcome and has to be set in full.
  if (faults_.nackOnCommand == number) {
    injected_ = "command refused (injected)";
    result_.answer.assign(1, kStatusRefused);
    result_.changed = false;
    result_.erase = false;
  } else {
    RunCommand(request_, &store_, &result_);
  }
  answer_ = result_.answer;
  if (answer_[0] >= 0xF000) {
    // A refusal is as long as whatever the host asks for.
    ++counters_.nacks;
    // Zeros fill the answer up, so a host that reads the full length it expected gets the status
    // and not a protocol error.
    answer_.resize(kMaxAnswerWords, 0);
  }
  // One call may complete several commands; a later read must not hide an earlier change.
  out->stateChanged = out->stateChanged || result_.changed;
  request_.clear();
  answerPos_ = 0;
  answerKind_ = AnswerKind::Command;
  // The command has already run, and only its answer is held back. At 1000 with a delay of 5 and
  // eraseMs of 200, an erase is ready at 1205, a refused erase at 1005.
  readyAtMs_ = faults_.readyNever ? kNever
                                  : nowMs + faults_.readyDelayMs +
                                        (result_.erase ? faults_.eraseMs : 0);
  return nullptr;
}

bool UnitModel::AnswerReady(uint64_t nowMs) const {
  return answerKind_ == AnswerKind::Command && nowMs >= readyAtMs_;
}

const char* UnitModel::ReadRegister(unsigned reg, size_t n, uint64_t nowMs, uint16_t* words) {
  if (reg == 0) {
    if (n != 1) return "block read of register 0";
    // Reads 0x0011 with a command's answer ready, otherwise 0x0010, even while an echo is waiting.
    words[0] = kStatusRunning | (AnswerReady(nowMs) ? kStatusReady : 0);
    return nullptr;
  }
  if (reg != 3) return "registers 1 and 2 are not used";
  return MailboxRead(n, nowMs, words);
}

const char* UnitModel::MailboxRead(size_t n, uint64_t nowMs, uint16_t* words) {
  if (answerKind_ == AnswerKind::None) return "register 3 read with no answer";
  if (answerKind_ == AnswerKind::Command && !AnswerReady(nowMs)) {
    return "answer read before it is ready";
  }
  // A read that does not fit takes nothing: of 18 words, a block of 16 and two single reads
  // succeed, a second block of 16 fails.
  if (answerPos_ + n > answer_.size()) return "read past the end of the answer";
  std::copy_n(answer_.begin() + answerPos_, n, words);
  answerPos_ += n;
  // Echo reads are counted per frame, not per word, and only the copy in words is inverted.
  if (answerKind_ == AnswerKind::Echo && ++counters_.echoReads == faults_.wrongEchoCycle) {
    injected_ = "test word read back inverted (injected)";
    words[0] ^= 0xFFFF;
  }
  return nullptr;
}

// Leaves a text such as "not a command byte [41]" for LastProtocolError. The bytes may lie in
// frame_, which stays intact because only its length is cleared.
void UnitModel::ProtocolError(const uint8_t* bytes, size_t n, const char* why, Output* out) {
  ++counters_.protocolErrors;
  lastError_ = why;
  lastError_ += " [";
  AppendHex(bytes, n, &lastError_);
  lastError_ += "]";
  discarding_ = true;
  frameLength_ = 0;
  LogExchange(bytes, n, nullptr, 0, why, out);
}

// A line reads "D8 10 60 > 06", with "--" for no reply and the note after "!".
void UnitModel::LogExchange(const uint8_t* frame, size_t n, const uint8_t* reply, size_t m,
                            const char* note, Output* out) const {
  if (!logging_) return;
  std::string line;
  AppendHex(frame, n, &line);
  line += " > ";
  if (m == 0) line += "--";
  AppendHex(reply, m, &line);
  if (note) {
    line += "  ! ";
    line += note;
  }
  out->log.push_back(std::move(line));
}

uint16_t UnitModel::FlashWord(uint32_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return address < kFlashWords ? store_.flash[address] : 0xFFFF;
}

// Stores the value as given, so unlike a flash write command it can set bits. An address past the
// end is ignored.
void UnitModel::SetFlashWord(uint32_t address, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (address < kFlashWords) store_.flash[address] = value;
}

uint16_t UnitModel::ControlRegister(uint16_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.control[index];
}

void UnitModel::SetControlRegister(uint16_t index, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  store_.control[index] = value;
}

uint16_t UnitModel::MemoryWord(uint16_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_.memory[address];
}

void UnitModel::SetMemoryWord(uint16_t address, uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  store_.memory[address] = value;
}

uint32_t UnitModel::BlockLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blockLength_;
}

Counters UnitModel::GetCounters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

std::string UnitModel::LastProtocolError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastError_;
}

// Copied under the lock, so the copy never shows a command half done.
UnitStore UnitModel::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return store_;
}

// Replaces the store alone; the mailbox, block length and counters carry on.
void UnitModel::Restore(const UnitStore& store) {
  std::lock_guard<std::mutex> lock(mutex_);
  store_ = store;
}

}  // namespace kqsim
