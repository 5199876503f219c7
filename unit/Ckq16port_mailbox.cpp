// The command mailbox: request into register 3, handshakes in register 0.
#include <algorithm>

#include "platform/ticks.h"
#include "unit/Ckq16port.h"

namespace {
constexpr uint16_t kRequestComplete = 0x0000;
constexpr uint16_t kAnswerTaken = 0x1000;
constexpr uint16_t kReadyBit = 0x0001;
}  // namespace

// The tick is read in agreeing pairs, so a value caught while the counter
// moves is never used.
uint32_t CMsTimer::StableTick() {
  for (;;) {
    const uint32_t first = platform::TickCount();
    const uint32_t second = platform::TickCount();
    if (first == second) return first;
  }
}

void CMsTimer::Arm(uint32_t limitMs) {
  startTick = StableTick();
  limit = limitMs;
}

// Unsigned difference: right across a wrap of the counter.
uint32_t CMsTimer::Elapsed() const { return StableTick() - startTick; }

bool CMsTimer::Expired() const { return Elapsed() > limit; }

int CKQ16port::RiscCommand(uint16_t* words, uint32_t txCount, uint32_t rxCount) {
  blockLength = 0;
  for (uint32_t sent = 0; sent < txCount;) {
    const uint32_t chunk = std::min(txCount - sent, kChunkWords);
    if (!WriteHostRegister(3, words + sent, chunk)) return 0;
    sent += chunk;
  }
  const uint16_t complete = kRequestComplete;
  if (!WriteHostRegister(0, &complete, 1)) return 0;

  // Busy poll without pause; a ready bit counts however late it is seen.
  CMsTimer timer;
  timer.Arm(kReadyWaitMs);
  for (;;) {
    uint16_t status = 0;
    if (!ReadHostRegister(0, &status, 1)) return 0;
    if (status & kReadyBit) break;
    if (timer.Expired()) {
      errorText = kTextRxbTimeout;
      return 0;
    }
  }

  for (uint32_t taken = 0; taken < rxCount;) {
    const uint32_t chunk = std::min(rxCount - taken, kChunkWords);
    if (!ReadHostRegister(3, words + taken, chunk)) return 0;
    taken += chunk;
  }
  const uint16_t taken = kAnswerTaken;
  return WriteHostRegister(0, &taken, 1);
}
