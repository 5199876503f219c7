#pragma once
// The unit processor's side of the mailbox: one request in, one answer out.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/unit_store.h"

namespace kqsim {

// Command codes, the first word of a request.
constexpr uint16_t kCmdReadMemory = 0x4000;
constexpr uint16_t kCmdEraseSector = 0x5102;
constexpr uint16_t kCmdWriteFlash = 0x3100;
constexpr uint16_t kCmdReadFlash = 0x4100;
constexpr uint16_t kCmdWriteControl = 0x1400;
constexpr uint16_t kCmdReadControlBlock = 0x4400;

// Status words, answer word 0. The programmer treats 0xF000 and above as refused.
constexpr uint16_t kStatusAccepted = 0x0001;
constexpr uint16_t kStatusUnknownCommand = 0xF001;  // no such code, or an empty request
constexpr uint16_t kStatusBadRequest = 0xF002;      // wrong length, count or address
constexpr uint16_t kStatusRefused = 0xF003;         // refused on purpose (fault injection)

constexpr size_t kMaxRequestWords = 4 + 128;  // a flash write of 128 words
constexpr size_t kMaxAnswerWords = 1 + 128;   // a flash read of 128 words

struct CommandResult {
  std::vector<uint16_t> answer;  // status word first
  bool changed = false;          // memory, registers or flash were changed
  bool erase = false;            // a sector erase, which may be made to take time
};

// Carries out one request against the store.
void RunCommand(const std::vector<uint16_t>& request, UnitStore* store, CommandResult* result);

}  // namespace kqsim
