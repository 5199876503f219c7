// The state file: what goes in comes out, and a file that is not one of ours
// is refused with a reason instead of being half loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "sim/state_file.h"

namespace {

// Saves unit stores to temporary files, loads them back and compares, then damages the files byte
// by byte to see which ones the loader turns away. A sample store goes through the one-shot save
// and load functions, or through a StateFile object that is kept across saves and rewrites only
// what differs. The helpers read and write raw bytes, so a test can put together a file that no
// finished save would leave. Paths carry the process id and a name per test, which keeps parallel
// runs apart; each test removes its own file at the end.
std::string TempPath(const char* name) {
  return testing::TempDir() + "kqsim_state_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened comes back as an empty vector, so the size checks in the tests also
// catch a file that is not there.
std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary: it truncates the old file on opening, then flushes and closes at the
// end of the statement, so a load on the next line sees all the bytes.
void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Marks the last flash word, the last control register and the first memory word with values of
// their own, so a part that is cut off or shifted at an end shows up in the comparison.
kqsim::UnitStore SampleStore() {
  kqsim::UnitStore store;
  kqsim::InitStore(kqsim::Options(), &store);
  store.flash[0x2FFFF] = 0x0000;
  store.control[0xFFFF] = 0x7E57;
  store.memory[0] = 0xA1B2;
  return store;
}

TEST(StateFile, GivesBackWhatWasSaved) {
  const std::string path = TempPath("roundtrip");
  const kqsim::UnitStore saved = SampleStore();
  std::string error;
  ASSERT_TRUE(kqsim::SaveStateFile(path, saved, &error)) << error;
  EXPECT_EQ(ReadBytes(path).size(), kqsim::kStateFileBytes);
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);  // no temporary left behind

  kqsim::UnitStore loaded;
  // Starts at the opposite of the expected value, so the check below passes only if the load
  // really sets it.
  bool missing = true;
  ASSERT_TRUE(kqsim::LoadStateFile(path, &loaded, &missing, &error)) << error;
  EXPECT_FALSE(missing);
  EXPECT_EQ(loaded.flash, saved.flash);
  EXPECT_EQ(loaded.control, saved.control);
  EXPECT_EQ(loaded.memory, saved.memory);
  std::remove(path.c_str());
}

TEST(StateFile, MissingFileIsAFreshStart) {
  kqsim::UnitStore store;
  store.memory[1] = 0x4242;
  bool missing = false;
  std::string error;
  // A file that is not there counts as success: the caller learns of it through missing, and the
  // marker in memory[1] must survive.
  EXPECT_TRUE(kqsim::LoadStateFile(TempPath("never_written"), &store, &missing, &error));
  EXPECT_TRUE(missing);
  EXPECT_EQ(store.memory[1], 0x4242);
}

// A file of an earlier layout that was never released: the tag, the memory,
// the control registers, the flash, and a 32-bit FNV-1a sum of all that.
std::vector<char> FormatOneFile(const kqsim::UnitStore& store) {
  std::vector<char> bytes = {'K', 'Q', 'S', 'I', 'M', 'S', 'T', '1'};
  for (const std::vector<uint16_t>* part : {&store.memory, &store.control, &store.flash}) {
    for (uint16_t w : *part) {
      // Low byte first: 0x7E57 goes out as 57 7E.
      bytes.push_back(static_cast<char>(w & 0xFF));
      bytes.push_back(static_cast<char>(w >> 8));
    }
  }
  uint32_t sum = 2166136261u;
  // The cast matters where char is signed: without it a byte of 0xFF would widen to 0xFFFFFFFF and
  // spoil the upper bits of the sum.
  for (char c : bytes) sum = (sum ^ static_cast<uint8_t>(c)) * 16777619u;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(sum >> (8 * i)));
  return bytes;
}

TEST(StateFile, RefusesFilesThatAreNotWhole) {
  const std::string path = TempPath("broken");
  std::string error;
  ASSERT_TRUE(kqsim::SaveStateFile(path, SampleStore(), &error)) << error;
  const std::vector<char> good = ReadBytes(path);

  struct Case {
    const char* name;
    std::vector<char> bytes;
    const char* reason;
  };
  std::vector<char> flipped = good, foreign = good, shorter = good, longer = good;
  // One bit in the middle leaves size and tag as they were, so the sum alone can give this file
  // away.
  flipped[good.size() / 2] ^= 0x01;
  foreign[0] = 'X';
  shorter.pop_back();
  longer.push_back(0);
  const Case cases[] = {
      {"empty", {}, "wrong size (0 bytes"},
      {"one byte short", shorter, "wrong size"},
      {"one byte long", longer, "wrong size (longer than"},
      {"another kind of file", foreign, "not a state file"},
      {"one bit flipped", flipped, "corrupt"},
      {"the unreleased earlier layout", FormatOneFile(SampleStore()), "wrong size"},
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    kqsim::UnitStore store;
    // A marker in a fresh store for each case, which would be overwritten if the loader filled the
    // store before it had finished checking.
    store.memory[7] = 0x0707;
    bool missing = true;
    // Clears the text of the case before, which names the same path and could otherwise satisfy
    // the checks below.
    error.clear();
    EXPECT_FALSE(kqsim::LoadStateFile(path, &store, &missing, &error)) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(store.memory[7], 0x0707) << c.name << ": a refused file must leave the store alone";
  }
  std::remove(path.c_str());
}

TEST(StateFile, SaveReportsADirectoryItCannotWriteAndKeepsTheOldFile) {
  const std::string dir = TempPath("dir");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string path = dir + "/state";
  std::string error;
  ASSERT_TRUE(kqsim::SaveStateFile(path, SampleStore(), &error)) << error;
  // Without write permission on the directory no file in it can be created or renamed. The first
  // save has to come before this.
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  kqsim::UnitStore changed = SampleStore();
  changed.memory[0] = 0x0000;
  const bool saved = kqsim::SaveStateFile(path, changed, &error);
  // Permission comes back before anything is checked, so a failed check does not leave a locked
  // directory behind.
  chmod(dir.c_str(), 0700);
  if (geteuid() != 0) {  // root writes anyway
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    kqsim::UnitStore loaded;
    bool missing = true;
    ASSERT_TRUE(kqsim::LoadStateFile(path, &loaded, &missing, &error)) << error;
    EXPECT_EQ(loaded.memory[0], 0xA1B2);
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Compares inside EXPECT_TRUE, so a mismatch prints the case and not whole vectors of words. A
// failed ASSERT leaves this helper only; the calling test goes on.
void ExpectLoadsAs(const std::string& path, const kqsim::UnitStore& expected, const char* what) {
  kqsim::UnitStore loaded;
  bool missing = true;
  std::string error;
  ASSERT_TRUE(kqsim::LoadStateFile(path, &loaded, &missing, &error)) << what << ": " << error;
  EXPECT_FALSE(missing) << what;
  EXPECT_TRUE(loaded.flash == expected.flash) << what;
  EXPECT_TRUE(loaded.memory == expected.memory) << what;
  EXPECT_TRUE(loaded.control == expected.control) << what;
}

// The first save writes the file whole; every later one writes only the words
// that changed (a few bytes of sum besides), and the file then loads as the
// store stands, wherever the change lies.
TEST(StateFile, LaterSavesWriteOnlyTheChangedWords) {
  const std::string path = TempPath("incremental");
  std::remove(path.c_str());
  kqsim::UnitStore store = SampleStore();
  kqsim::StateFile file(path);
  std::string error;
  ASSERT_TRUE(file.Save(store, &error)) << error;
  EXPECT_EQ(file.BytesWritten(), kqsim::kStateFileBytes);
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
  ExpectLoadsAs(path, store, "first save");

  struct Case {
    const char* name;
    void (*change)(kqsim::UnitStore*);
    // Two bytes for each changed word plus 8 for two 4-byte sums: one register gives 2 + 8 = 10, a
    // 128-word write 256 + 8 = 264.
    uint64_t maxBytes;  // written by the save, sums included
  };
  const Case cases[] = {
      {"one control register", [](kqsim::UnitStore* s) { s->control[35] ^= 0x0002; }, 2 + 8},
      {"first flash word", [](kqsim::UnitStore* s) { s->flash[0] = 0x1234; }, 2 + 8},
      {"last flash word", [](kqsim::UnitStore* s) { s->flash[0x2FFFF] = 0x4321; }, 2 + 8},
      {"first and last memory words",
       [](kqsim::UnitStore* s) {
         s->memory[0] = 0x0F0F;
         s->memory[0xFFFF] = 0xF0F0;
       },
       4 + 8},
      {"last control register", [](kqsim::UnitStore* s) { s->control[0xFFFF] = 0x0000; }, 2 + 8},
      {"a 128-word flash write",
       [](kqsim::UnitStore* s) {
         // The AND may leave some words as they were, which is why the sizes are upper limits and
         // not exact counts.
         for (uint32_t i = 0; i < 128; ++i) s->flash[0x10080 + i] &= static_cast<uint16_t>(i);
       },
       256 + 8},
      {"a sector erase",
       [](kqsim::UnitStore* s) {
         std::fill_n(s->flash.begin(), kqsim::kFlashSectorWords, uint16_t{0xFFFF});
       },
       2 * kqsim::kFlashSectorWords + 8},
      {"a word set back to what the file held before",
       [](kqsim::UnitStore* s) { s->control[35] ^= 0x0002; }, 2 + 8},
      {"nothing", [](kqsim::UnitStore*) {}, 0},
  };
  for (const Case& c : cases) {
    // Changes pile up in the one store, so the order of the cases matters: the later flip of
    // control[35] undoes the first one. BytesWritten is a running total, hence the difference
    // taken around each save.
    c.change(&store);
    const uint64_t before = file.BytesWritten();
    ASSERT_TRUE(file.Save(store, &error)) << c.name << ": " << error;
    EXPECT_LE(file.BytesWritten() - before, c.maxBytes) << c.name;
    EXPECT_EQ(ReadBytes(path).size(), kqsim::kStateFileBytes) << c.name;
    ExpectLoadsAs(path, store, c.name);
  }
  std::remove(path.c_str());
}

// A process killed in the middle of a save leaves a file that still loads:
// the sum it was about to write goes in before the words, the kept sum after.
TEST(StateFile, ASaveCutShortStillLoads) {
  const std::string path = TempPath("cut_short");
  kqsim::UnitStore store = SampleStore();
  kqsim::StateFile file(path);
  std::string error;
  ASSERT_TRUE(file.Save(store, &error)) << error;
  const kqsim::UnitStore before = store;
  const std::vector<char> old = ReadBytes(path);
  store.flash[0x8000] = 0x0000;
  store.control[35] = 0x0002;
  ASSERT_TRUE(file.Save(store, &error)) << error;
  const std::vector<char> now = ReadBytes(path);
  ASSERT_EQ(old.size(), now.size());

  // The two sums follow the 8-byte tag: bytes 8 to 11 hold the kept sum, bytes 12 to 15 the
  // pending one.
  constexpr size_t kKeptSum = 8, kPendingSum = 12, kSumBytes = 4;
  // Old words, old kept sum, new pending sum: the kept sum still matches the words, so the old
  // store must load.
  std::vector<char> sumOnly = old;  // killed after the sum about to hold
  std::copy_n(now.begin() + kPendingSum, kSumBytes, sumOnly.begin() + kPendingSum);
  // New words and new pending sum with the old kept sum: now the pending sum is the one that
  // matches, so the new store must load.
  std::vector<char> wordsToo = now;  // killed before the kept sum
  std::copy_n(old.begin() + kKeptSum, kSumBytes, wordsToo.begin() + kKeptSum);
  WriteBytes(path, sumOnly);
  ExpectLoadsAs(path, before, "killed before the words");
  WriteBytes(path, wordsToo);
  ExpectLoadsAs(path, store, "killed before the kept sum");

  std::vector<char> neither = wordsToo;  // a change no sum speaks for
  // Flips a bit in a byte 10 past the header, inside the stored words, so that neither sum fits
  // any longer.
  neither[kqsim::kStateHeaderBytes + 2 * 5] ^= 0x40;
  WriteBytes(path, neither);
  kqsim::UnitStore loaded;
  bool missing = true;
  EXPECT_FALSE(kqsim::LoadStateFile(path, &loaded, &missing, &error));
  EXPECT_NE(error.find("corrupt"), std::string::npos) << error;
  std::remove(path.c_str());
}

TEST(StateFile, AFailedSaveIsReportedAndTheNextOneWritesWhole) {
  const std::string dir = TempPath("later_dir");
  const std::string path = dir + "/state";
  kqsim::UnitStore store = SampleStore();
  kqsim::StateFile file(path);
  std::string error;
  EXPECT_FALSE(file.Save(store, &error));  // the directory is not there yet
  EXPECT_NE(error.find(path), std::string::npos) << error;
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // Changed between the failed save and the next one, so the file must show the store as it is now
  // and not as it was at the failure.
  store.memory[0] = 0x0000;
  ASSERT_TRUE(file.Save(store, &error)) << error;
  ExpectLoadsAs(path, store, "after the directory came");
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace
