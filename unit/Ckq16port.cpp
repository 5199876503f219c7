#include "unit/Ckq16port.h"

#include <algorithm>
#include <chrono>

namespace {
// Command byte: 1101 in the top bits, then single (1) or block (0), then
// read (1) or write (0), then the register number.
constexpr uint8_t kFrameBase = 0xD0;
constexpr uint8_t kSingleWord = 0x08;
constexpr uint8_t kReadFrame = 0x04;

constexpr uint32_t kMaxFrameWords = 32;
constexpr uint16_t kAnnounceBase = 0x6000;
constexpr uint32_t kLineSpeed = 230400;
}  // namespace

CKQ16port::CKQ16port() : report(nullptr), blockLength(0), wordBuffer{}, frameBuffer{} {}

void CKQ16port::SetReport(CReport* newReport) { report = newReport; }

void CKQ16port::SetExchangeObserver(ExchangeObserver newObserver, void* context) {
  observer = newObserver;
  observerContext = context;
}

void CKQ16port::SetProgressObserver(ProgressObserver newObserver, void* context) {
  progressObserver = newObserver;
  progressContext = context;
}

void CKQ16port::TellProgress(FlashOperation operation, uint32_t done, uint32_t total) {
  if (progressObserver != nullptr) progressObserver(progressContext, operation, done, total);
}

int CKQ16port::Connect(int32_t unitType, int32_t deviceNumber) {
  const int32_t device = deviceNumber & 0xF;
  if (device != 0) {
    outOfStep = false;
    if (!OpenVCP(unitType, device)) return 0;
    // A port that opened is used even if a setting is refused; the first
    // exchange then tells.
    SetBaudRate(kLineSpeed);
    SetTimeout(kReplyTimeoutMs);
  }
  Purge();
  return 1;
}

int CKQ16port::Disconnect() {
  Close();
  outOfStep = false;
  return 1;
}

int CKQ16port::Announce(uint32_t n) {
  if (n == blockLength) return 1;
  blockLength = n;  // taken before sending, also when the announcement fails
  const uint16_t word = static_cast<uint16_t>(kAnnounceBase + n);
  return WriteHostRegister(0, &word, 1);
}

// The command byte of a frame of n words (1 to 32) in the given direction;
// a block frame first announces its length when that has changed.
int CKQ16port::FrameCommand(uint8_t kind, uint8_t reg, uint32_t n, uint8_t& command) {
  if (n > kMaxFrameWords) {
    errorText = kTextTooLarge;
    return 0;
  }
  command = static_cast<uint8_t>(kFrameBase + kSingleWord + kind + reg);
  if (n > 1) {
    if (!Announce(n)) return 0;
    command = static_cast<uint8_t>(kFrameBase + kind + reg);
  }
  return 1;
}

int CKQ16port::WriteHostRegister(uint8_t reg, const uint16_t* words, uint32_t n) {
  // A block frame of no words would leave the unit waiting for the words of
  // the length it last heard, taking the next frame's bytes as data.
  if (n == 0) return 1;
  uint8_t command = 0;
  if (!FrameCommand(0, reg, n, command)) return 0;
  static_assert(sizeof frameBuffer >= 1 + 2 * kMaxFrameWords);
  frameBuffer[0] = command;
  for (uint32_t j = 0; j < n; ++j) {
    frameBuffer[1 + 2 * j] = static_cast<uint8_t>(words[j] & 0xFF);
    frameBuffer[2 + 2 * j] = static_cast<uint8_t>(words[j] >> 8);
  }
  return Exchange(1 + 2 * n, 1);
}

int CKQ16port::ReadHostRegister(uint8_t reg, uint16_t* words, uint32_t n) {
  // Asking for no words would still draw the unit's answer of the last
  // announced length, whose bytes would then be taken as the next reply.
  if (n == 0) return 1;
  uint8_t command = 0;
  if (!FrameCommand(kReadFrame, reg, n, command)) return 0;
  frameBuffer[0] = command;
  if (!Exchange(1, 1 + 2 * n)) return 0;
  // Byte 0 is the lead byte; its value means nothing to us.
  for (uint32_t j = 0; j < n; ++j) {
    words[j] = static_cast<uint16_t>(frameBuffer[1 + 2 * j] | (frameBuffer[2 + 2 * j] << 8));
  }
  return 1;
}

int CKQ16port::Exchange(uint32_t sendCount, uint32_t replyCount) {
  if (outOfStep) return OutOfStep();
  if (!Write(frameBuffer, sendCount)) return 0;
  if (!ReadReply(replyCount)) return 0;
  if (observer != nullptr) observer(observerContext, sendCount, replyCount);
  return 1;
}

// A reply counts only when every byte asked for has arrived: the bytes are
// gathered over as many reads as it takes, within the time the serial port
// would allow one read of the whole reply. Nothing left in the frame buffer
// by an earlier frame is ever taken as part of this reply. Each read has
// room for one byte more, so a byte waiting behind the reply (a reply sent
// twice, a stray byte on the line) is seen in the same system call; one
// that comes later is seen with the next reply, before that is decoded.
int CKQ16port::ReadReply(uint32_t count) {
  // One byte of room past the longest reply, and the zero byte Read adds.
  static_assert(sizeof frameBuffer >= (1 + 2 * kMaxFrameWords) + 1 + 1);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto bound = std::chrono::milliseconds(ReadLimitMs(count));
  uint32_t received = 0;
  for (;;) {
    uint32_t asked = count - received;
    if (!Read(frameBuffer + received, asked, asked + 1)) return 0;  // its own text stays
    received += asked;
    if (received > count) {
      DebugTrace("[OKQ]  more bytes than the %u of the reply: the link is out of step", count);
      return OutOfStep();
    }
    if (received == count) return 1;
    if (Clock::now() - start > bound) break;
  }
  // The rest of this reply may still come; it must not be read as the next one.
  Purge();
  errorText = MessageText(kReceptionTimeout);  // the serial port's own words
  return 0;
}

// Every later reply would be read one position off, and a word taken from
// it could be acted on: the exchange fails with the serial port's reception
// text, and so does every frame until the link is connected again.
int CKQ16port::OutOfStep() {
  if (!outOfStep) Purge();
  outOfStep = true;
  errorText = MessageText(kReception);
  return 0;
}

// Bytes waiting before a command that changes the unit can only be the tail
// of a reply longer than the unit's own (a reply sent twice, a stray byte)
// that came after the read had its count: the replies since were taken one
// position off. A wait of quietMs also catches the unit's answer to the last
// frame still on its way, which the shifted read took as already come.
int CKQ16port::CheckInStep(uint32_t quietMs) {
  if (outOfStep) return OutOfStep();
  bool waiting = false;
  if (!InputWaiting(quietMs, waiting)) return 0;
  if (!waiting) return 1;
  DebugTrace("[OKQ]  bytes waiting before a command that changes the unit: the link is out of step");
  return OutOfStep();
}

int CKQ16port::WriteRegWords(uint8_t reg, const uint32_t* values, uint32_t n) {
  blockLength = 0;  // the first block of the call is always announced
  for (uint32_t done = 0; done < n;) {
    const uint32_t chunk = std::min(n - done, kChunkWords);
    for (uint32_t i = 0; i < chunk; ++i) wordBuffer[i] = static_cast<uint16_t>(values[done + i]);
    if (!WriteHostRegister(reg, wordBuffer, chunk)) return 0;
    done += chunk;
  }
  return 1;
}

int CKQ16port::ReadRegWords(uint8_t reg, uint32_t* values, uint32_t n) {
  blockLength = 0;
  for (uint32_t done = 0; done < n;) {
    const uint32_t chunk = std::min(n - done, kChunkWords);
    if (!ReadHostRegister(reg, wordBuffer, chunk)) return 0;
    for (uint32_t i = 0; i < chunk; ++i) values[done + i] = wordBuffer[i];
    done += chunk;
  }
  return 1;
}
