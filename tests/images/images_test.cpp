/*
 * Checks two arrays of image words at fixed positions: the opening bytes, the packet words up to
 * 83, the words behind the frame data and the text tag at the very end. Each element holds one
 * 16-bit word with the stream's first byte in its low byte, so the tests either swap it back or
 * read low before high. The positions depend on each other: 84 + 170157 = 170241 ends the frame
 * data, 170441 holds the last 0x0020, and the tag fills 170442 to 170465.
 */
#include <gtest/gtest.h>

#include <string>

#include "images/images.h"

namespace {

struct Image {
  const char* name;
  const uint32_t* words;
  const char* tag;
};

const Image kImages[] = {
    {"A", ImageA, "build:13 topdesign_FRR8_v9f Oct 24 2012 16:12:14"},
    {"B", ImageB, "build:13 topdesign_LMN8_v9f Oct 26 2012 10:46:20"},
};

// The array's 0x99AA comes back as 0xAA99, the order in which the bytes stand in the stream.
uint16_t Device(uint32_t stored) {  // the stream's word: bytes swapped back
  return static_cast<uint16_t>(((stored & 0xFF) << 8) | ((stored >> 8) & 0xFF));
}

// A space inside the tag does not match, because it shares its word with another character; 0x0020
// needs a zero high byte.
bool IsSeparator(uint32_t w) { return w == 0x0000 || w == 0x0020; }

TEST(ImagesTest, EveryElementIsASixteenBitWord) {
  for (const Image& image : kImages) {
    for (uint32_t i = 0; i < kImageWords; ++i) {
      ASSERT_LE(image.words[i], 0xFFFFu) << image.name << " word " << i;
    }
  }
}

TEST(ImagesTest, StreamStartsWithDummyAndSynchronisationBytes) {
  const uint8_t expected[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};
  for (const Image& image : kImages) {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(image.words[i] & 0xFF, expected[2 * i]) << image.name << " word " << i;
      EXPECT_EQ(image.words[i] >> 8, expected[2 * i + 1]) << image.name << " word " << i;
    }
  }
}

TEST(ImagesTest, PacketsCarryIdentifierFrameCountAndDesynchronisation) {
  for (const Image& image : kImages) {
    bool identifier = false;
    for (uint32_t i = 10; i + 2 < 84; ++i) {
      if (Device(image.words[i]) == 0x3262 && Device(image.words[i + 1]) == 0x0400 &&
          Device(image.words[i + 2]) == 0x0093) {
        identifier = true;
      }
    }
    EXPECT_TRUE(identifier) << image.name;
    EXPECT_EQ(Device(image.words[81]), 0x5060) << image.name;  // type-2 frame data packet
    const uint32_t frames = (Device(image.words[82]) << 16) | Device(image.words[83]);
    EXPECT_EQ(frames, 170157u) << image.name;
    EXPECT_EQ(84u + frames, 170241u);
    EXPECT_EQ(image.words[170426], 0xA130u) << image.name;
    EXPECT_EQ(image.words[170427], 0x0D00u) << image.name;
    for (uint32_t i = 170428; i <= 170441; ++i) EXPECT_EQ(image.words[i], 0x0020u) << i;
  }
}

TEST(ImagesTest, TagWalkPasses24WordsAndStopsAtTheLastNoOperation) {
  for (const Image& image : kImages) {
    uint32_t i = kImageWords - 1;
    uint32_t passed = 0;
    // Goes down from word 170465. The 24 words passed give 48 characters, the length of either
    // expected tag.
    while (!IsSeparator(image.words[i])) {
      --i;
      ++passed;
    }
    EXPECT_EQ(passed, 24u) << image.name;
    EXPECT_EQ(i, 170441u) << image.name;
    std::string tag;
    for (uint32_t k = i + 1; k < kImageWords; ++k) {
      tag += static_cast<char>(image.words[k] & 0xFF);
      tag += static_cast<char>(image.words[k] >> 8);
    }
    EXPECT_EQ(tag, image.tag);
  }
  EXPECT_EQ(std::string(kImages[1].tag).find("_FRR8"), std::string::npos);
}

// Each variant of the unit table is joined to the image whose tag names its
// design, and to no image carrying the other's marker.
TEST(ImagesTest, EachVariantCarriesTheImageTaggedWithItsMarker) {
  for (const UnitVariant* variant : kUnitVariants) {
    const uint32_t* words = CarriedImage(*variant);
    std::string tag;
    for (uint32_t k = 170442; k < kImageWords; ++k) {
      tag += static_cast<char>(words[k] & 0xFF);
      tag += static_cast<char>(words[k] >> 8);
    }
    for (const UnitVariant* other : kUnitVariants) {
      // Both sides are truth values, so a missing own marker fails just as a foreign marker does.
      EXPECT_EQ(tag.find(other->tagMarker) != std::string::npos, other == variant)
          << variant->name << " carries " << tag;
    }
  }
  EXPECT_NE(CarriedImage(kVariantFerro), CarriedImage(kVariantLumen));
}

TEST(ImagesTest, ImagesDifferInTheirContent) {
  uint32_t differing = 0;
  for (uint32_t i = 0; i < kImageWords; ++i) differing += ImageA[i] != ImageB[i];
  EXPECT_GT(differing, 100000u);
}

TEST(ImagesTest, SectorsHoldTheImage) {
  for (uint32_t s = 0; s < kEraseSectorCount; ++s) EXPECT_EQ(EraseSectorTable[s], s * kSectorWords);
  EXPECT_LE(kImageWords, kEraseSectorCount * kSectorWords);
  EXPECT_EQ(kImageWords - 1, 0x299E1u);
  // 170466 words make 1331 full blocks of 128, which end at 170368 (0x29980), and leave 98 words.
  const uint32_t lastBlock = (kImageWords / 128) * 128;
  EXPECT_EQ(lastBlock, 0x29980u);
  EXPECT_EQ(kImageWords - lastBlock, 98u);
}

}  // namespace
