#pragma once
// Which image went onto a unit, as one text: the SHA-256 of the variant's
// carried image as the unit's flash holds it, each 16-bit word as two bytes,
// low byte first, from the image's first word to its last.
#include <string>

#include "product/unit_variants.h"

// 64 lower-case hexadecimal digits; worked out once per variant, then kept.
const std::string& CarriedImageSha256(const UnitVariant& variant);
