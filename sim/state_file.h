#pragma once
// The unit's flash, memory and control registers kept in a file between runs.
//
// Layout (format 2), flat so that a change rewrites only its own words:
//   bytes 0-7    "KQSIMST2"
//   bytes 8-11   the sum of the contents as kept
//   bytes 12-15  the sum of the contents as about to be written
//   then the flash, the memory and the control registers as 16-bit words,
//   low byte first (numbers in the header are low byte first too).
// The sum weights each word by its place, modulo a prime, so a change of a
// few words updates it without reading the rest, and a changed word always
// changes it. A file loads when its contents match either sum.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/fd_io.h"
#include "sim/unit_store.h"

namespace kqsim {

constexpr size_t kStateHeaderBytes = 16;
constexpr size_t kStateFileBytes =
    kStateHeaderBytes + 2 * (kFlashWords + kMemoryWords + kControlRegisters);

// Replaces the file as a whole (a temporary file renamed over it), so a
// reader never sees half of it.
bool SaveStateFile(const std::string& path, const UnitStore& store, std::string* error);

// Fills store from the file. A missing file sets *missing and leaves the store
// alone; a file of the wrong size, of another kind or with a bad sum is an
// error and leaves the store alone too.
bool LoadStateFile(const std::string& path, UnitStore* store, bool* missing, std::string* error);

// The file of one serving unit, kept open. The first save writes it whole
// (temporary file renamed over it); later saves write only the words that
// differ from what the file holds, in place, with no flush to the disk: once
// Save returns, a reader or the next run sees the change even if this
// process is killed.
class StateFile {
 public:
  explicit StateFile(std::string path);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  bool Save(const UnitStore& store, std::string* error);

  // Bytes written by the saves so far, header included.
  uint64_t BytesWritten() const { return bytesWritten_; }

 private:
  struct Range {
    size_t part;   // flash, memory or control registers
    size_t first;  // word indices within the part
    size_t end;
  };

  bool SaveWhole(const UnitStore& store, std::string* error);
  bool SaveChanges(const UnitStore& store, std::string* error);
  void FindChanges(const UnitStore& store, std::vector<Range>* ranges, uint32_t* sum) const;
  bool WriteRange(const UnitStore& store, const Range& range, std::string* error);
  bool WriteSum(size_t offset, uint32_t sum, std::string* error);
  bool WriteAt(const uint8_t* bytes, size_t n, size_t offset, std::string* error);
  void Close();

  const std::string path_;
  UniqueFd fd_;      // open once the file was written whole in this run
  UnitStore saved_;  // what the file holds while fd_ is open
  uint32_t sum_ = 0;
  std::vector<uint8_t> buffer_;
  uint64_t bytesWritten_ = 0;
};

}  // namespace kqsim
