/*
 * Hashes an image chunk by chunk and keeps each variant's digest until the program ends, so the
 * returned reference stays good.
 */
#include "images/image_digest.h"

#include <cstdint>

#include "images/images.h"
#include "images/sha256.h"

namespace {

std::string DigestOf(const uint32_t* image) {
  kqimages::Sha256 hash;
  uint8_t chunk[2 * 1024];
  for (uint32_t at = 0; at < kImageWords;) {
    size_t size = 0;
    // A chunk holds 1024 words: 170466 words make 166 full chunks and one of 964 bytes.
    for (; at < kImageWords && size < sizeof chunk; ++at) {
      chunk[size++] = static_cast<uint8_t>(image[at]);
      chunk[size++] = static_cast<uint8_t>(image[at] >> 8);
    }
    hash.Add(chunk, size);
  }
  return kqimages::HexDigest(hash.Finish());
}

}  // namespace

const std::string& CarriedImageSha256(const UnitVariant& variant) {
  // Static locals: each is worked out once, safely from several threads.
  if (variant.letter == 'B') {
    static const std::string digestB = DigestOf(ImageB);
    return digestB;
  }
  static const std::string digestA = DigestOf(ImageA);
  return digestA;
}
