// SHA-256 against the standard's test vectors, fed whole and in pieces
// that cross block boundaries, and the carried images' digests against
// sha256sum over the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "images/image_digest.h"
#include "images/images.h"
#include "images/sha256.h"

namespace {

struct Vector {
  std::string message;
  const char* digest;
};

const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // 55, 56 and 64 bytes: the padding fits, just does not, and takes a block of its own.
    {std::string(55, 'x'), nullptr},
    {std::string(56, 'x'), nullptr},
    {std::string(64, 'x'), nullptr},
};

TEST(Sha256, StandardVectorsWholeAndInPieces) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.message.size());
    const std::string whole = kqimages::Sha256Hex(v.message);
    if (v.digest != nullptr) {
      EXPECT_EQ(whole, v.digest);
    }
    for (size_t piece : {1u, 3u, 63u, 64u, 65u}) {
      kqimages::Sha256 hash;
      for (size_t at = 0; at < v.message.size(); at += piece) hash.Add(v.message.substr(at, piece));
      EXPECT_EQ(kqimages::HexDigest(hash.Finish()), whole) << "pieces of " << piece;
    }
  }
}

#ifndef _WIN32
// The digest names the bytes the unit's flash holds: each word low byte first.
TEST(CarriedImageSha256, EqualsSha256sumOfTheImageAsTheFlashHoldsIt) {
  for (const UnitVariant* variant : {&kVariantFerro, &kVariantLumen}) {
    SCOPED_TRACE(variant->name);
    const uint32_t* image = CarriedImage(*variant);
    std::string bytes;
    for (uint32_t at = 0; at < kImageWords; ++at) {
      bytes += static_cast<char>(image[at] & 0xFF);
      bytes += static_cast<char>(image[at] >> 8 & 0xFF);
    }
    char path[] = "/tmp/kq-image-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
    FILE* tool = popen(("sha256sum " + std::string(path)).c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, tool), nullptr);
    pclose(tool);
    std::remove(path);
    EXPECT_EQ(CarriedImageSha256(*variant), std::string(line, 64));
  }
  EXPECT_NE(CarriedImageSha256(kVariantFerro), CarriedImageSha256(kVariantLumen));
}
#endif

}  // namespace
