// The typed choice of a variant: either, or one of the table's.
#include "product/variant_choice.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Variants = std::vector<const UnitVariant*>;

struct Choice {
  VariantChoice choice;
  int32_t type;
  const char* word;
  Variants lookedFor;
};

TEST(VariantChoice, EitherOrOneVariant) {
  const Choice cases[] = {
      {VariantChoice::Either(), 0, "either", {&kVariantFerro, &kVariantLumen}},
      {VariantChoice::Of(kVariantFerro), UnitFerro, "ferro", {&kVariantFerro}},
      {VariantChoice::Of(kVariantLumen), UnitLumen, "lumen", {&kVariantLumen}},
  };
  for (const Choice& c : cases) {
    EXPECT_EQ(c.choice.Type(), c.type);
    EXPECT_EQ(c.choice.IsEither(), c.type == 0);
    EXPECT_EQ(c.choice.Variant(), FindUnitVariant(c.type));
    EXPECT_EQ(c.choice.Word(), c.word);
    std::ostringstream printed;
    printed << c.choice;
    EXPECT_EQ(printed.str(), c.word);
    EXPECT_EQ(UnitVariantsLookedFor(c.choice), c.lookedFor) << c.choice;
    for (const UnitVariant* variant : kUnitVariants) {
      EXPECT_EQ(c.choice.Takes(*variant), c.type == 0 || c.type == variant->type) << c.choice;
    }
  }
}

TEST(VariantChoice, FromAUnitTypeAndCompared) {
  // Compared at run time: a sanitizer build cannot compare two objects'
  // addresses in a constant expression.
  EXPECT_EQ(VariantChoice(), VariantChoice::Either());
  EXPECT_EQ(VariantChoice::OfType(UnitFerro), VariantChoice::Of(kVariantFerro));
  EXPECT_NE(VariantChoice::OfType(UnitLumen), VariantChoice::Of(kVariantFerro));
  // A type that is no variant chooses neither one alone.
  EXPECT_EQ(VariantChoice::OfType(0), VariantChoice::Either());
  EXPECT_EQ(VariantChoice::OfType(UnitBridge), VariantChoice::Either());
  EXPECT_NE(VariantChoice::Of(kVariantLumen), VariantChoice::Either());
}

}  // namespace
