// Writes the two carried firmware images as C++ source. The content is
// synthetic but keeps the layout of a 16-bit configuration stream: dummy
// words, synchronisation, register writes with the device identifier, a
// type-2 frame-data packet, closing packets ending in desynchronisation,
// no-operation words and the text tag. Words are stored byte-swapped, as the
// stream's bytes are read two at a time, earlier byte in the low half.
//
// Usage: gen_images OUTPUT.cpp
// The output depends on nothing but this program: two runs give the same bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kImageWords = 170466;
constexpr uint32_t kHeaderEnd = 84;          // first word of the frame data
constexpr uint32_t kFrameWords = 170157;     // announced by the type-2 packet
constexpr uint32_t kClosingWords = 187;      // words 170241..170427
constexpr uint32_t kNoopWords = 14;          // words 170428..170441
constexpr uint16_t kNoop = 0x2000;

uint16_t Swap(uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); }

// Deterministic frame content: xorshift32, seeded per variant.
struct Xorshift {
  uint32_t state;
  uint16_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<uint16_t>(state >> 8);
  }
};

uint16_t Type1Write(uint16_t reg, uint16_t count) {
  return static_cast<uint16_t>(0x3000 | (reg << 5) | count);
}

std::vector<uint16_t> Header(uint16_t cor1, uint16_t ctl) {
  const uint16_t kCmd = 0x05, kIdcode = 0x13, kCor1 = 0x09, kCor2 = 0x0A, kCtl = 0x06,
                 kMask = 0x07, kFlr = 0x01, kFdri = 0x03;
  std::vector<uint16_t> w = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                             0xAA99, 0x5566};
  auto write1 = [&](uint16_t reg, uint16_t value) {
    w.push_back(Type1Write(reg, 1));
    w.push_back(value);
  };
  w.push_back(kNoop);
  write1(kCmd, 0x0007);  // reset CRC
  w.push_back(kNoop);
  write1(kFlr, 0x0380);
  write1(kCor1, cor1);
  write1(kCor2, 0x0DC4);
  w.push_back(Type1Write(kIdcode, 2));  // device identifier
  w.push_back(0x0400);
  w.push_back(0x0093);
  write1(kMask, 0x0040);
  write1(kCtl, ctl);
  write1(kCmd, 0x0001);  // write configuration
  // pad with no-operations so that the frame-data packet ends at word 83
  while (w.size() < kHeaderEnd - 4) w.push_back(kNoop);
  w.push_back(Type1Write(kFdri, 0));
  w.push_back(0x5060);  // type-2 write to the frame data register
  w.push_back(static_cast<uint16_t>(kFrameWords >> 16));
  w.push_back(static_cast<uint16_t>(kFrameWords & 0xFFFF));
  return w;
}

std::vector<uint16_t> Closing(Xorshift& rng) {
  const uint16_t kCmd = 0x05, kFdri = 0x03;
  const uint16_t extraFrame = 24;
  std::vector<uint16_t> w;
  w.push_back(Type1Write(kFdri, extraFrame));
  for (int i = 0; i < extraFrame; ++i) w.push_back(rng.Next());
  const std::vector<uint16_t> end = {Type1Write(kCmd, 1), 0x0003,  // last frame
                                     kNoop, kNoop,
                                     Type1Write(kCmd, 1), 0x0005,  // start-up
                                     kNoop, kNoop, kNoop, kNoop,
                                     Type1Write(kCmd, 1), 0x000D};  // desynchronise
  while (w.size() < kClosingWords - end.size()) w.push_back(0xFFFF);
  w.insert(w.end(), end.begin(), end.end());
  return w;
}

bool Build(uint32_t seed, uint16_t cor1, uint16_t ctl, const std::string& tag,
           std::vector<uint16_t>& out) {
  Xorshift rng{seed};
  out.clear();
  for (uint16_t word : Header(cor1, ctl)) out.push_back(Swap(word));
  for (uint32_t i = 0; i < kFrameWords; ++i) out.push_back(rng.Next());
  for (uint16_t word : Closing(rng)) out.push_back(Swap(word));
  for (uint32_t i = 0; i < kNoopWords; ++i) out.push_back(Swap(kNoop));
  if (tag.size() % 2 != 0) return false;
  for (size_t i = 0; i < tag.size(); i += 2) {
    out.push_back(static_cast<uint16_t>(static_cast<uint8_t>(tag[i]) |
                                        (static_cast<uint8_t>(tag[i + 1]) << 8)));
  }
  return out.size() == kImageWords;
}

bool WriteArray(FILE* f, const char* name, const std::vector<uint16_t>& words) {
  std::fprintf(f, "\nconst uint32_t %s[kImageWords] = {\n", name);
  for (size_t i = 0; i < words.size(); ++i) {
    std::fprintf(f, "0x%04X,%s", words[i], (i % 16 == 15) ? "\n" : "");
  }
  std::fprintf(f, "\n};\n");
  return std::ferror(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_images OUTPUT.cpp\n");
    return 64;
  }
  std::vector<uint16_t> a, b;
  if (!Build(0x4B514641u, 0x3D08, 0x0081, "build:13 topdesign_FRR8_v9f Oct 24 2012 16:12:14", a) ||
      !Build(0x4B51424Cu, 0x3D00, 0x0083, "build:13 topdesign_LMN8_v9f Oct 26 2012 10:46:20", b)) {
    std::fprintf(stderr, "gen_images: layout does not add up to %u words\n", kImageWords);
    return 1;
  }
  const std::string path = argv[1];
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (f == nullptr) {
    std::perror(temp.c_str());
    return 1;
  }
  std::fprintf(f, "// Generated by tools/gen_images; do not edit.\n#include \"images/images.h\"\n");
  const bool ok = WriteArray(f, "ImageA", a) && WriteArray(f, "ImageB", b);
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
