#include "sim/state_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kqsim {
namespace {

constexpr char kMagic[8] = {'K', 'Q', 'S', 'I', 'M', 'S', 'T', '1'};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint32_t Fnv1a(const uint8_t* bytes, size_t n) {
  uint32_t sum = 2166136261u;
  for (size_t i = 0; i < n; ++i) sum = (sum ^ bytes[i]) * 16777619u;
  return sum;
}

void PutWords(const std::vector<uint16_t>& words, uint8_t** at) {
  for (uint16_t w : words) {
    *(*at)++ = static_cast<uint8_t>(w);
    *(*at)++ = static_cast<uint8_t>(w >> 8);
  }
}

void GetWords(const uint8_t** at, std::vector<uint16_t>* words) {
  for (uint16_t& w : *words) {
    w = static_cast<uint16_t>((*at)[0] | ((*at)[1] << 8));
    *at += 2;
  }
}

bool Fail(std::string* error, const std::string& path, const std::string& why) {
  if (error) *error = "state file " + path + ": " + why;
  return false;
}

}  // namespace

bool SaveStateFile(const std::string& path, const UnitStore& store, std::string* error) {
  std::vector<uint8_t> bytes(kStateFileBytes);
  uint8_t* at = bytes.data();
  std::memcpy(at, kMagic, sizeof kMagic);
  at += sizeof kMagic;
  PutWords(store.memory, &at);
  PutWords(store.control, &at);
  PutWords(store.flash, &at);
  const uint32_t sum = Fnv1a(bytes.data(), kStateFileBytes - 4);
  for (int i = 0; i < 4; ++i) *at++ = static_cast<uint8_t>(sum >> (8 * i));

  const std::string temporary = path + ".tmp";
  {
    File file(std::fopen(temporary.c_str(), "wb"));
    if (!file) return Fail(error, path, std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
      const std::string why = std::strerror(errno);
      std::remove(temporary.c_str());
      return Fail(error, path, why);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    return Fail(error, path, why);
  }
  return true;
}

bool LoadStateFile(const std::string& path, UnitStore* store, bool* missing, std::string* error) {
  *missing = false;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (errno == ENOENT) {
      *missing = true;
      return true;
    }
    return Fail(error, path, std::strerror(errno));
  }
  // One byte more than expected tells a file that is too long.
  std::vector<uint8_t> bytes(kStateFileBytes + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get())) return Fail(error, path, std::strerror(errno));
  if (got != kStateFileBytes) {
    const std::string expected = std::to_string(kStateFileBytes) + " bytes";
    return Fail(error, path,
                got > kStateFileBytes ? "wrong size (longer than " + expected + ")"
                                      : "wrong size (" + std::to_string(got) + " bytes, expected " +
                                            expected + ")");
  }
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return Fail(error, path, "not a state file of the simulated unit");
  }
  const uint8_t* end = bytes.data() + kStateFileBytes - 4;
  const uint32_t stored = end[0] | (end[1] << 8) | (end[2] << 16) | (static_cast<uint32_t>(end[3]) << 24);
  if (stored != Fnv1a(bytes.data(), kStateFileBytes - 4)) return Fail(error, path, "corrupt (bad sum)");
  const uint8_t* at = bytes.data() + sizeof kMagic;
  GetWords(&at, &store->memory);
  GetWords(&at, &store->control);
  GetWords(&at, &store->flash);
  return true;
}

}  // namespace kqsim
