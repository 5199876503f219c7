#pragma once
// The unit's memory, control registers and flash kept in a file between runs.
// Layout: the 8 bytes "KQSIMST1", the memory, the control registers and the
// flash as 16-bit words low byte first, then a 32-bit FNV-1a sum of all that.
#include <cstddef>
#include <string>

#include "sim/unit_store.h"

namespace kqsim {

constexpr size_t kStateFileBytes = 8 + 2 * (kMemoryWords + kControlRegisters + kFlashWords) + 4;

// Replaces the file as a whole (a temporary file renamed over it), so a
// reader never sees half of it.
bool SaveStateFile(const std::string& path, const UnitStore& store, std::string* error);

// Fills store from the file. A missing file sets *missing and leaves the store
// alone; a file of the wrong size or with a bad sum is an error.
bool LoadStateFile(const std::string& path, UnitStore* store, bool* missing, std::string* error);

}  // namespace kqsim
