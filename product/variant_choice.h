#pragma once
// Which variant a run works on: one of the table's, or either of them.
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

#include "product/unit_variants.h"

class VariantChoice {
 public:
  // Either variant (where both answer, A is the one worked on).
  constexpr VariantChoice() = default;
  static constexpr VariantChoice Either() { return VariantChoice(); }
  static constexpr VariantChoice Of(const UnitVariant& variant) { return VariantChoice(&variant); }
  // From a unit type: the variant of that type; 0, or a type that is no
  // variant, is either.
  static constexpr VariantChoice OfType(int32_t type) { return VariantChoice(FindUnitVariant(type)); }

  constexpr bool IsEither() const { return variant_ == nullptr; }
  // The chosen variant; null for either.
  constexpr const UnitVariant* Variant() const { return variant_; }
  // The unit type of the chosen variant; 0 for either.
  constexpr int32_t Type() const { return variant_ ? variant_->type : 0; }
  // Whether a unit of this variant is one the choice takes.
  constexpr bool Takes(const UnitVariant& variant) const { return variant_ == nullptr || variant_ == &variant; }
  // The option word of the chosen variant; "either" for either.
  constexpr std::string_view Word() const { return variant_ ? variant_->option : "either"; }

  friend constexpr bool operator==(VariantChoice, VariantChoice) = default;

 private:
  constexpr explicit VariantChoice(const UnitVariant* variant) : variant_(variant) {}
  const UnitVariant* variant_ = nullptr;
};

// Prints the choice's word (for test messages and traces).
std::ostream& operator<<(std::ostream& out, VariantChoice choice);

// The variants a run looks for: the chosen one, or every one for either, in
// the table's order.
std::vector<const UnitVariant*> UnitVariantsLookedFor(VariantChoice choice);
