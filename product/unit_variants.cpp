/*
 * Looks an option word up by walking the variant table's rows and comparing without regard to
 * ASCII case.
 */
#include "product/unit_variants.h"

namespace {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool SameWordAnyCase(std::string_view a, std::string_view b) {
  // Rejects prefixes, and keeps the loop, bounded by a's size, from indexing past b.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

const UnitVariant* FindUnitVariantByOption(std::string_view option) {
  for (const UnitVariant* variant : kUnitVariants) {
    if (SameWordAnyCase(option, variant->option)) return variant;
  }
  return nullptr;
}
