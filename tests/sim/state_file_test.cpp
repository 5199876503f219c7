// The state file: what goes in comes out, and a file that is not one of ours
// is refused with a reason instead of being half loaded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "sim/state_file.h"

namespace {

std::string TempPath(const char* name) {
  return testing::TempDir() + "kqsim_state_" + std::to_string(getpid()) + "_" + name;
}

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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
  EXPECT_TRUE(kqsim::LoadStateFile(TempPath("never_written"), &store, &missing, &error));
  EXPECT_TRUE(missing);
  EXPECT_EQ(store.memory[1], 0x4242);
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
  };
  for (const Case& c : cases) {
    WriteBytes(path, c.bytes);
    kqsim::UnitStore store;
    store.memory[7] = 0x0707;
    bool missing = true;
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
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  kqsim::UnitStore changed = SampleStore();
  changed.memory[0] = 0x0000;
  const bool saved = kqsim::SaveStateFile(path, changed, &error);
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

}  // namespace
