#pragma once
// The two carried firmware images and the flash sectors they occupy. Each
// element holds one 16-bit word in its low half; the upper half is zero.
// The data is generated at build time (tools/gen_images) and linked in.
#include <cstdint>

#include "product/unit_variants.h"

constexpr uint32_t kImageWords = 170466;
constexpr uint32_t kEraseSectorCount = 6;
constexpr uint32_t kSectorWords = 0x8000;

extern const uint32_t ImageA[kImageWords];  // variant A, "KQ Ferro"
extern const uint32_t ImageB[kImageWords];  // variant B, "KQ Lumen"

// The image a unit of the variant runs when it is current.
const uint32_t* CarriedImage(const UnitVariant& variant);

// First word address of each sector that holds an image, in erase order.
extern const uint32_t EraseSectorTable[kEraseSectorCount];
