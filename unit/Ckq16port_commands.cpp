// Memory, control-register and flash commands, one mailbox exchange each.
#include <algorithm>

#include "unit/Ckq16port.h"

namespace {
constexpr uint16_t kReadMemory = 0x4000;
constexpr uint16_t kEraseSector = 0x5102;
constexpr uint16_t kWriteFlash = 0x3100;
constexpr uint16_t kReadFlash = 0x4100;
constexpr uint16_t kWriteControl = 0x1400;
constexpr uint16_t kReadControlBlock = 0x4400;

constexpr uint16_t kRefused = 0xF000;  // status words from here up are a NACK
constexpr uint32_t kMemoryWords = 64;
constexpr uint32_t kFlashWords = 128;
constexpr uint32_t kControlBlock = 16;
constexpr const char* kDot = ". ";

// Flash transfers of 20 blocks or more print between `dots` and 2 x `dots`
// dots; shorter ones at most one.
uint32_t FlashDotInterval(uint32_t n, uint32_t dots) {
  const uint32_t blocks = n / kFlashWords;
  return blocks >= 20 ? blocks / dots : dots;
}

uint16_t Low(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
uint16_t High(uint32_t value) { return static_cast<uint16_t>(value >> 16); }
}  // namespace

void CKQ16port::Progress(const char* text) {
  if (report != nullptr) report->Print(text, Append);
}

int CKQ16port::Command(uint32_t txCount, uint32_t rxCount) {
  if (!RiscCommand(wordBuffer, txCount, rxCount)) return 0;
  if (wordBuffer[0] >= kRefused) {
    errorText = kTextNack;
    return 0;
  }
  return 1;
}

int CKQ16port::ReadMemory(uint16_t address, uint32_t* values, uint32_t n) {
  uint16_t at = address;  // 16 bits wide: a read past 0xFFFF goes on at 0
  for (uint32_t done = 0; done < n;) {
    const uint32_t count = std::min(n - done, kMemoryWords);
    wordBuffer[0] = kReadMemory;
    wordBuffer[1] = at;
    wordBuffer[2] = static_cast<uint16_t>(count - 1);
    if (!Command(3, count + 1)) return 0;
    for (uint32_t i = 0; i < count; ++i) values[done + i] = wordBuffer[1 + i];
    done += count;
    at = static_cast<uint16_t>(at + count);
  }
  return 1;
}

int CKQ16port::EraseSectors(const uint32_t* addresses, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!CheckInStep(ReadIntervalMs())) return 0;
    wordBuffer[0] = kEraseSector;
    wordBuffer[1] = 0x0000;
    wordBuffer[2] = Low(addresses[i]);
    wordBuffer[3] = High(addresses[i]);
    if (!Command(4, 1)) return 0;
    Progress(kDot);
    TellProgress(FlashOperation::Erase, i + 1, n);
  }
  return 1;
}

void CKQ16port::PutFlashHeader(uint16_t code, uint32_t address, uint32_t count) {
  wordBuffer[0] = code;
  wordBuffer[1] = Low(address);
  wordBuffer[2] = High(address);
  wordBuffer[3] = static_cast<uint16_t>(count - 1);
}

int CKQ16port::WriteFlash(uint32_t address, const uint32_t* values, uint32_t n) {
  const uint32_t interval = FlashDotInterval(n, 20);
  uint32_t at = address;
  uint32_t sent = 0;
  for (uint32_t done = 0; done < n;) {
    const uint32_t count = std::min(n - done, kFlashWords);
    if (!CheckInStep(done == 0 ? ReadIntervalMs() : 0)) return 0;
    static_assert(4 + kFlashWords <= sizeof wordBuffer / sizeof wordBuffer[0]);
    PutFlashHeader(kWriteFlash, at, count);
    for (uint32_t i = 0; i < count; ++i) wordBuffer[4 + i] = Low(values[done + i]);
    if (!Command(4 + count, 1)) return 0;
    done += count;
    at += count;
    if (++sent % interval == 0) Progress(kDot);
    TellProgress(FlashOperation::Write, done, n);
  }
  return 1;
}

int CKQ16port::ReadFlash(uint32_t address, uint32_t* values, uint32_t n) {
  const uint32_t interval = FlashDotInterval(n, 15);
  uint32_t at = address;
  uint32_t sent = 0;
  for (uint32_t done = 0; done < n;) {
    const uint32_t count = std::min(n - done, kFlashWords);
    PutFlashHeader(kReadFlash, at, count);
    if (!Command(4, count + 1)) return 0;
    for (uint32_t i = 0; i < count; ++i) values[done + i] = wordBuffer[1 + i];
    done += count;
    at += count;
    if (++sent % interval == 0) Progress(kDot);
    TellProgress(FlashOperation::Read, done, n);
  }
  return 1;
}

// Commands that change the unit go out only on a link in step. The register
// write, each erase and the first flash block wait for a quiet line first;
// the blocks after the first only look at what is queued, since a wait each
// would cost more than the whole transfer of the block.
int CKQ16port::WriteControlRegister(uint16_t index, uint16_t value) {
  if (!CheckInStep(ReadIntervalMs())) return 0;
  wordBuffer[0] = kWriteControl;
  wordBuffer[1] = index;
  wordBuffer[2] = value;
  return Command(3, 1);
}

int CKQ16port::ReadControlBlock(uint16_t index, uint16_t values16[16]) {
  wordBuffer[0] = kReadControlBlock;
  wordBuffer[1] = index;
  if (!Command(2, 2 + kControlBlock)) return 0;
  // Answer word 1 carries nothing.
  std::copy_n(wordBuffer + 2, kControlBlock, values16);
  return 1;
}

int CKQ16port::WriteControlRegisters(uint16_t index, const uint32_t* values, uint32_t n) {
  // 120 registers or more print ten dots; fewer print none.
  uint32_t interval = n / 10;
  if (interval < 12) interval = n + 1;
  for (uint32_t i = 0; i < n; ++i) {
    if (!WriteControlRegister(static_cast<uint16_t>(index + i), Low(values[i]))) return 0;
    if ((i + 1) % interval == 0) Progress(kDot);
  }
  return 1;
}

int CKQ16port::ReadControlRegisters(uint16_t index, uint32_t* values, uint32_t n) {
  uint16_t block[kControlBlock];
  uint16_t first = index;
  for (uint32_t done = 0; done < n;) {
    const uint32_t count = std::min(n - done, kControlBlock);
    if (!ReadControlBlock(first, block)) return 0;
    for (uint32_t i = 0; i < count; ++i) values[done + i] = block[i];
    done += count;
    first = static_cast<uint16_t>(first + kControlBlock);
  }
  return 1;
}
