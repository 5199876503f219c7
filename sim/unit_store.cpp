#include "sim/unit_store.h"

#include <algorithm>

#include "images/images.h"

namespace kqsim {

const UnitVariant& VariantEntry(Variant variant) {
  const UnitVariant* entry = FindUnitVariant(static_cast<int32_t>(variant));
  return entry != nullptr ? *entry : kVariantFerro;  // every Variant has its entry
}

std::vector<uint16_t> VariantImage(Variant variant) {
  const uint32_t* image = CarriedImage(VariantEntry(variant));
  return std::vector<uint16_t>(image, image + kImageWords);
}

namespace {

// Words of the frame data that an "other" image holds differently, so that a
// verify finds it apart from the carried one but the tag stays readable.
constexpr uint32_t kOtherImageChanges[] = {84, kImageWords / 2, 170240};

}  // namespace

void InitStore(const Options& options, UnitStore* store) {
  // Patterns that differ from word to word catch an address that is off by
  // one; bit 15 set catches sign extension, bit 1 clear leaves the "programming"
  // bit of control register 35 to the programmer.
  for (uint32_t i = 0; i < kMemoryWords; ++i) store->memory[i] = static_cast<uint16_t>(0xB000 ^ i);
  for (uint32_t i = 0; i < kControlRegisters; ++i) {
    store->control[i] = static_cast<uint16_t>(0x8001 | ((i << 2) & 0x7FFC));
  }
  store->memory[kBuildAddress] = options.build;

  std::fill(store->flash.begin(), store->flash.end(), 0xFFFF);
  if (options.flash == FlashStart::Blank) return;
  const std::vector<uint16_t> image = VariantImage(options.variant);
  const size_t written = options.flash == FlashStart::Partial ? image.size() / 2 : image.size();
  std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(written), store->flash.begin());
  if (options.flash == FlashStart::Other) {
    for (uint32_t address : kOtherImageChanges) store->flash[address] ^= 0x0101;
  }
}

}  // namespace kqsim
