/*
 * Prints a choice as its word and expands it into pointers to the static table's rows, which
 * callers must not free.
 */
#include "product/variant_choice.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, VariantChoice choice) { return out << choice.Word(); }

std::vector<const UnitVariant*> UnitVariantsLookedFor(VariantChoice choice) {
  std::vector<const UnitVariant*> variants;
  for (const UnitVariant* variant : kUnitVariants) {
    if (choice.Takes(*variant)) variants.push_back(variant);
  }
  return variants;
}
