// The variant table's lookups: by option word (any case of its letters), by
// unit type and by the bridge's identifiers.
#include "product/unit_variants.h"

#include <gtest/gtest.h>

namespace {

struct Word {
  const char* word;
  const UnitVariant* named;
};

TEST(UnitVariants, OptionWordsMatchInAnyCaseAndNothingElse) {
  const Word cases[] = {
      {"ferro", &kVariantFerro}, {"Ferro", &kVariantFerro}, {"FERRO", &kVariantFerro},
      {"fErRo", &kVariantFerro}, {"lumen", &kVariantLumen}, {"LUMEN", &kVariantLumen},
      {"Lumen", &kVariantLumen}, {"", nullptr},             {"ferr", nullptr},
      {"ferro ", nullptr},       {" lumen", nullptr},       {"ferrolumen", nullptr},
      {"copper", nullptr},       {"A", nullptr},            {"KQ Ferro", nullptr},
      // Letters that fold to "ferro" only outside ASCII are no match.
      {"ferr\xC3\x96", nullptr}, {"ferr\xD0\xBE", nullptr},
  };
  for (const Word& c : cases) {
    EXPECT_EQ(FindUnitVariantByOption(c.word), c.named) << "'" << c.word << "'";
  }
}

TEST(UnitVariants, TypesAndBridgeIdentifiers) {
  EXPECT_EQ(FindUnitVariant(UnitFerro), &kVariantFerro);
  EXPECT_EQ(FindUnitVariant(UnitLumen), &kVariantLumen);
  EXPECT_EQ(FindUnitVariant(UnitBridge), nullptr);
  EXPECT_EQ(FindUnitVariant(0), nullptr);
  EXPECT_EQ(FindUnitVariantByIds(UNIT_VID, 0x0005), &kVariantFerro);
  EXPECT_EQ(FindUnitVariantByIds(UNIT_VID, 0x0006), &kVariantLumen);
  EXPECT_EQ(FindUnitVariantByIds(UNIT_VID, 0x0007), nullptr);
  EXPECT_EQ(FindUnitVariantByIds(kBridgeVid, kBridgePid), nullptr);
  EXPECT_EQ(FindUnitVariantByIds(kBridgeVid, 0x0005), nullptr);
}

}  // namespace
