#include "sim/state_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>

#include "sim/c_file.h"
#include "sim/fd_io.h"

namespace kqsim {
namespace {

constexpr char kTag[8] = {'K', 'Q', 'S', 'I', 'M', 'S', 'T', '2'};
constexpr size_t kKeptSumAt = 8;
constexpr size_t kPendingSumAt = 12;

constexpr uint64_t kSumPrime = 4294967291u;  // the largest prime below 2^32
constexpr uint32_t kSumStart = 0x4B51u;      // so that a file of zeros does not pass

// The parts of the store in file order, with the file word index of their first word.
struct Part {
  std::vector<uint16_t> UnitStore::*words;
  size_t firstWord;
};
constexpr Part kParts[] = {
    {&UnitStore::flash, 0},
    {&UnitStore::memory, kFlashWords},
    {&UnitStore::control, kFlashWords + kMemoryWords},
};

// Runs of changes closer than this many words go out as one write: rewriting
// a few unchanged words costs less than another call.
constexpr size_t kMergeGap = 64;
// The largest single write of a save, a whole flash sector.
constexpr size_t kBufferWords = kFlashSectorWords;

using File = CFile;

bool Fail(std::string* error, const std::string& path, const std::string& why) {
  if (error) *error = "state file " + path + ": " + why;
  return false;
}

// Each place has a weight of its own, spread over the prime's range, so that
// words moved or swapped change the sum as well as words changed.
uint64_t Weight(size_t index) {
  uint64_t x = index + 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x = (x ^ (x >> 31)) % kSumPrime;
  return x == 0 ? 1 : x;
}

// The sum with the word at index changed from old to now. Both terms are
// below 2^48, so nothing overflows.
uint32_t Resum(uint32_t sum, size_t index, uint16_t old, uint16_t now) {
  const uint64_t w = Weight(index);
  return static_cast<uint32_t>((sum + now * w % kSumPrime + kSumPrime - old * w % kSumPrime) %
                               kSumPrime);
}

uint32_t ContentSum(const UnitStore& store) {
  uint32_t sum = kSumStart;
  for (const Part& part : kParts) {
    const std::vector<uint16_t>& words = store.*part.words;
    for (size_t i = 0; i < words.size(); ++i) sum = Resum(sum, part.firstWord + i, 0, words[i]);
  }
  return sum;
}

void Put32(uint32_t value, uint8_t* at) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void PutWords(const uint16_t* words, size_t n, uint8_t* at) {
  for (size_t i = 0; i < n; ++i) {
    at[2 * i] = static_cast<uint8_t>(words[i]);
    at[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
}

void GetParts(const uint8_t* contents, UnitStore* store) {
  for (const Part& part : kParts) {
    std::vector<uint16_t>& words = store->*part.words;
    const uint8_t* at = contents + 2 * part.firstWord;
    for (size_t i = 0; i < words.size(); ++i) {
      words[i] = static_cast<uint16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    }
  }
}

std::vector<uint8_t> Encode(const UnitStore& store, uint32_t* sum) {
  std::vector<uint8_t> bytes(kStateFileBytes);
  std::memcpy(bytes.data(), kTag, sizeof kTag);
  *sum = ContentSum(store);
  Put32(*sum, &bytes[kKeptSumAt]);
  Put32(*sum, &bytes[kPendingSumAt]);
  for (const Part& part : kParts) {
    const std::vector<uint16_t>& words = store.*part.words;
    PutWords(words.data(), words.size(), &bytes[kStateHeaderBytes + 2 * part.firstWord]);
  }
  return bytes;
}

// Writes the whole file under a temporary name and renames it over path;
// the file stays open for later writes in place.
bool WriteWhole(const std::string& path, const UnitStore& store, UniqueFd* file, uint32_t* sum,
                std::string* error) {
  const std::vector<uint8_t> bytes = Encode(store, sum);
  const std::string temporary = path + ".tmp";
  UniqueFd fd(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.IsOpen()) return Fail(error, path, std::strerror(errno));
  if (!WriteAll(fd.Get(), bytes.data(), bytes.size(), 0) ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    return Fail(error, path, why);
  }
  file->Reset(fd.Release());
  return true;
}

// The index of the first word at or after i where a and b differ, or n.
size_t NextChange(const uint16_t* a, const uint16_t* b, size_t i, size_t n) {
  constexpr size_t kBlock = 256;
  while (i < n) {
    const size_t m = std::min(kBlock, n - i);
    if (std::memcmp(a + i, b + i, 2 * m) != 0) {
      while (a[i] == b[i]) ++i;
      return i;
    }
    i += m;
  }
  return n;
}

// The end of the run of changes that begins at i.
size_t EndOfChanges(const uint16_t* a, const uint16_t* b, size_t i, size_t n) {
  size_t end = i + 1;
  for (size_t j = end; j < n && j - end < kMergeGap; ++j) {
    if (a[j] != b[j]) end = j + 1;
  }
  return end;
}

bool CheckSize(const std::string& path, size_t got, size_t expected, std::string* error) {
  if (got == expected) return true;
  const std::string bytes = std::to_string(expected) + " bytes";
  if (got > expected) return Fail(error, path, "wrong size (longer than " + bytes + ")");
  return Fail(error, path, "wrong size (" + std::to_string(got) + " bytes, expected " + bytes + ")");
}

bool Decode(const std::string& path, const std::vector<uint8_t>& bytes, size_t got,
            UnitStore* store, std::string* error) {
  if (!CheckSize(path, got, kStateFileBytes, error)) return false;
  if (std::memcmp(bytes.data(), kTag, sizeof kTag) != 0) {
    return Fail(error, path, "not a state file of the simulated unit");
  }
  UnitStore loaded;
  GetParts(&bytes[kStateHeaderBytes], &loaded);
  const uint32_t sum = ContentSum(loaded);
  if (sum != Get32(&bytes[kKeptSumAt]) && sum != Get32(&bytes[kPendingSumAt])) {
    return Fail(error, path, "corrupt (bad sum)");
  }
  *store = std::move(loaded);
  return true;
}

}  // namespace

bool SaveStateFile(const std::string& path, const UnitStore& store, std::string* error) {
  UniqueFd file;
  uint32_t sum = 0;
  return WriteWhole(path, store, &file, &sum, error);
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
  // One byte more than the layout tells a file that is too long.
  std::vector<uint8_t> bytes(kStateFileBytes + 1);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get())) return Fail(error, path, std::strerror(errno));
  return Decode(path, bytes, got, store, error);
}

StateFile::StateFile(std::string path) : path_(std::move(path)) {}

StateFile::~StateFile() { Close(); }

void StateFile::Close() { fd_.Close(); }

bool StateFile::Save(const UnitStore& store, std::string* error) {
  return fd_.IsOpen() ? SaveChanges(store, error) : SaveWhole(store, error);
}

bool StateFile::SaveWhole(const UnitStore& store, std::string* error) {
  UniqueFd file;
  if (!WriteWhole(path_, store, &file, &sum_, error)) return false;
  fd_.Reset(file.Release());
  saved_ = store;
  bytesWritten_ += kStateFileBytes;
  return true;
}

// The sum about to hold goes in first and the kept sum last, so a process
// killed once the words are written leaves a file that loads either way.
// A failed write closes the file, and the next save writes it whole again.
bool StateFile::SaveChanges(const UnitStore& store, std::string* error) {
  std::vector<Range> ranges;
  uint32_t sum = sum_;
  FindChanges(store, &ranges, &sum);
  if (ranges.empty()) return true;
  bool ok = WriteSum(kPendingSumAt, sum, error);
  for (size_t i = 0; ok && i < ranges.size(); ++i) ok = WriteRange(store, ranges[i], error);
  if (!ok || !WriteSum(kKeptSumAt, sum, error)) {
    Close();
    return false;
  }
  for (const Range& r : ranges) {
    const Part& part = kParts[r.part];
    std::copy((store.*part.words).begin() + r.first, (store.*part.words).begin() + r.end,
              (saved_.*part.words).begin() + r.first);
  }
  sum_ = sum;
  return true;
}

void StateFile::FindChanges(const UnitStore& store, std::vector<Range>* ranges,
                            uint32_t* sum) const {
  for (size_t p = 0; p < std::size(kParts); ++p) {
    const Part& part = kParts[p];
    const uint16_t* now = (store.*part.words).data();
    const uint16_t* old = (saved_.*part.words).data();
    const size_t n = (store.*part.words).size();
    for (size_t i = NextChange(now, old, 0, n); i < n; i = NextChange(now, old, i, n)) {
      const size_t end = EndOfChanges(now, old, i, n);
      for (size_t j = i; j < end; ++j) *sum = Resum(*sum, part.firstWord + j, old[j], now[j]);
      ranges->push_back(Range{p, i, end});
      i = end;
    }
  }
}

bool StateFile::WriteRange(const UnitStore& store, const Range& range, std::string* error) {
  const Part& part = kParts[range.part];
  const uint16_t* words = (store.*part.words).data();
  buffer_.resize(2 * kBufferWords);
  for (size_t i = range.first; i < range.end; i += kBufferWords) {
    const size_t n = std::min(kBufferWords, range.end - i);
    PutWords(words + i, n, buffer_.data());
    if (!WriteAt(buffer_.data(), 2 * n, kStateHeaderBytes + 2 * (part.firstWord + i), error)) {
      return false;
    }
  }
  return true;
}

bool StateFile::WriteSum(size_t offset, uint32_t sum, std::string* error) {
  uint8_t bytes[4];
  Put32(sum, bytes);
  return WriteAt(bytes, sizeof bytes, offset, error);
}

bool StateFile::WriteAt(const uint8_t* bytes, size_t n, size_t offset, std::string* error) {
  if (!WriteAll(fd_.Get(), bytes, n, static_cast<off_t>(offset))) return Fail(error, path_, std::strerror(errno));
  bytesWritten_ += n;
  return true;
}

}  // namespace kqsim
