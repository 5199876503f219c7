// The number parser of port discovery, on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "report/Creport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // ends at the first NUL
  ParseNumber(text.c_str());
  return 0;
}
