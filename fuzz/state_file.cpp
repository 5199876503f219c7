// The simulated unit's state-file loader. The first byte chooses the file:
//   0: the rest of the input, as it is;
//   1: a whole file saved from a store filled with the input's words, then
//      changed as the rest says: pairs of (offset in 64 KiB steps + offset,
//      byte) patched in, and a last byte that may cut the file short.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/state_file.h"

namespace {

// In memory where the machine has it: the file is written for every input.
std::string ScratchPath() {
  const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  return std::string(dir) + "/kq-fuzz-state-" + std::to_string(::getpid());
}

bool WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

void Patch(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return;
  size_t at = 0;
  for (; at + 4 <= size; at += 4) {
    const long offset = (long{data[at]} << 16 | long{data[at + 1]} << 8 | data[at + 2]) %
                        static_cast<long>(kqsim::kStateFileBytes);
    std::fseek(file, offset, SEEK_SET);
    std::fputc(data[at + 3], file);
  }
  std::fclose(file);
  if (at < size && data[at] != 0) {
    (void)!::truncate(path.c_str(), static_cast<off_t>(kqsim::kStateFileBytes - data[at]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = ScratchPath();
  std::string error;
  if (data[0] % 2 == 0) {
    if (!WriteBytes(path, data + 1, size - 1)) return 0;
  } else {
    kqsim::UnitStore store;
    for (size_t i = 1; i + 1 < size && i / 2 < store.flash.size(); i += 2) {
      store.flash[i / 2] = static_cast<uint16_t>(data[i] | data[i + 1] << 8);
    }
    if (!kqsim::SaveStateFile(path, store, &error)) return 0;
    Patch(path, data + 1, size - 1);
  }
  kqsim::UnitStore loaded;
  bool missing = false;
  kqsim::LoadStateFile(path, &loaded, &missing, &error);
  std::remove(path.c_str());
  return 0;
}
