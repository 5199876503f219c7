#pragma once
// What the unit keeps: its memory, its control registers and its
// configuration flash, all in 16-bit words.
#include <cstdint>
#include <vector>

#include "sim/sim_unit.h"

namespace kqsim {

constexpr uint32_t kMemoryWords = 0x10000;      // addressed with 16 bits
constexpr uint32_t kControlRegisters = 0x10000;  // indexed with 16 bits
constexpr uint32_t kFlashSectorWords = 0x8000;
constexpr uint16_t kBuildAddress = 528;   // build of the running firmware
constexpr uint16_t kSecondAddress = 634;  // a word the check step reads too

struct UnitStore {
  std::vector<uint16_t> memory = std::vector<uint16_t>(kMemoryWords);
  std::vector<uint16_t> control = std::vector<uint16_t>(kControlRegisters);
  std::vector<uint16_t> flash = std::vector<uint16_t>(kFlashWords, 0xFFFF);
};

// The unit as it comes from the factory for these options.
void InitStore(const Options& options, UnitStore* store);

// The carried image of a variant, as 16-bit words.
std::vector<uint16_t> VariantImage(Variant variant);

}  // namespace kqsim
