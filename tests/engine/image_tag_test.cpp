/*
 * Checks the text that CZELKflash::ImageTag draws from the tail of an image, for the two carried
 * images and for small images built by hand. Words packs a text two characters to a word, Image
 * and Then put words before or after it, and TagOf runs the call and hands back the result as a
 * string. The table expects the bracketed text to begin at a marker that follows the last
 * separator word, 0x0020 or 0x0000, and "[]" when there is none.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/CUSB_Flash.h"
#include "images/images.h"

namespace {

// Two characters a word, the first in the low byte; an odd text leaves the
// last word's high byte 0.
std::vector<uint32_t> Words(const std::string& text) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i < text.size(); i += 2) {
    // The cast to uint8_t keeps a character above 0x7F from being sign-extended into the upper
    // bits. "_F" gives 0x5F | 0x46 << 8 = 0x465F.
    const uint32_t low = static_cast<uint8_t>(text[i]);
    const uint32_t high = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    words.push_back(low | high << 8);
  }
  return words;
}

std::vector<uint32_t> Image(std::vector<uint32_t> head, const std::string& tag) {
  for (uint32_t word : Words(tag)) head.push_back(word);
  return head;
}

// Runs ImageTag on a heap copy of exactly the image's size and on an output
// of exactly 128 characters, so that the sanitizer catches any step outside.
std::string TagOf(const std::vector<uint32_t>& image) {
  std::unique_ptr<uint32_t[]> exact(new uint32_t[image.size()]);
  std::copy(image.begin(), image.end(), exact.get());
  std::unique_ptr<char[]> out(new char[128]);
  // Filled with a nonzero byte, so a terminator found below must have been written by ImageTag.
  std::memset(out.get(), 'x', 128);
  CZELKflash::ImageTag(exact.get(), static_cast<uint32_t>(image.size()), out.get());
  EXPECT_NE(std::memchr(out.get(), 0, 128), nullptr) << "result not terminated";
  return std::string(out.get());
}

TEST(ImageTagTest, CarriedImagesShowTheirTagFromTheMarkerOn) {
  EXPECT_EQ(TagOf({ImageA, ImageA + kImageWords}), "[FRR8_v9f Oct 24 2012 16:12:14]");
  EXPECT_EQ(TagOf({ImageB, ImageB + kImageWords}), "[LMN8_v9f Oct 26 2012 10:46:20]");
}

struct TagCase {
  const char* name;
  std::vector<uint32_t> image;
  std::string expected;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint32_t> Then(std::vector<uint32_t> image, uint32_t word) {
  image.push_back(word);
  return image;
}

std::vector<TagCase> TagCases() {
  const std::vector<uint32_t> nop = {0xFFFF, 0x0020};
  const std::vector<uint32_t> zero = {0xFFFF, 0x0000};
  const std::string filler47 = std::string(88, 'a');  // with "_FRR8_": 94 characters, 47 words
  // With "_FRR8_" this makes 96 characters, 48 words, one more than the longest tag found. The
  // separator is then the 49th word from the end instead of the 48th, and the result is "[]".
  const std::string filler48 = std::string(90, 'a');
  return {
      {"zero_word_separates", Image(zero, "build:13 top_FRR8_v1"), "[FRR8_v1]"},
      {"both_markers_take_the_first_kind", Image(nop, "x_LMN8_y_FRR8_z1"), "[FRR8_z1]"},
      {"second_marker_alone", Image(nop, "ab_LMN8_cd"), "[LMN8_cd]"},
      {"no_marker", Image(nop, "build:13 topdesign_v9f"), "[]"},
      {"marker_at_the_very_end", Image(nop, "xx_FRR8_"), "[FRR8_]"},
      {"odd_length_drops_the_bracket", Image(nop, "a_FRR8xyz"), "[FRR8xyz"},
      {"last_word_is_a_no_op_word", Then(Image(nop, "a_FRR8b_"), 0x0020), "[]"},
      {"last_word_is_zero", Then(Image(nop, "a_FRR8b_"), 0x0000), "[]"},
      {"single_separator_word", {0x0020}, "[]"},
      {"separator_is_the_first_word", Image({0x0000}, "_FRR8ok!"), "[FRR8ok!]"},
      {"upper_bits_make_no_separator", Image({0x0020, 0x12020}, "_FRR8ok!"), "[FRR8ok!]"},
      {"longest_tag_of_47_words", Image(nop, "_FRR8_" + filler47), "[FRR8_" + filler47 + "]"},
      {"48_words_without_separator", Image(nop, "_FRR8_" + filler48), "[]"},
      {"no_separator_in_a_short_image", Words("_FRR8_v9"), "[]"},
      {"one_word_image_without_separator", {0x465F}, "[]"},
  };
}

class ImageTagCases : public ::testing::TestWithParam<TagCase> {};

// An odd text shows why the result is compared as a C string: "a_FRR8xyz" fills five words, the
// last with a zero high byte, and the string ends there, before the bracket.
TEST_P(ImageTagCases, GivesTheExpectedText) {
  EXPECT_EQ(TagOf(GetParam().image), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Tails, ImageTagCases, ::testing::ValuesIn(TagCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
