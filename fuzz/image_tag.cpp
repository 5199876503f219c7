// The image tag read from the end of any array of words (each element any
// 32-bit value), written into an output of exactly the size the engine gives it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/CUSB_Flash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t count = static_cast<uint32_t>(size / 4);
  // On the heap at exactly its size, so that a step outside is caught.
  std::unique_ptr<uint32_t[]> image(new uint32_t[count]);
  if (count > 0) std::memcpy(image.get(), data, size_t{count} * 4);
  std::unique_ptr<char[]> out(new char[128]);
  CZELKflash::ImageTag(count > 0 ? image.get() : nullptr, count, out.get());
  if (std::memchr(out.get(), 0, 128) == nullptr) __builtin_trap();  // not terminated
  return 0;
}
