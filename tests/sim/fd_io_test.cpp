// The simulated unit's one write loop: a file at an offset, a pipe whose
// reader takes its time, and a pipe that nobody reads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/fd_io.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(FdIo, WritesAtAnOffsetOfAFile) {
  const std::string path = ::testing::TempDir() + "fd_io_file";
  kqsim::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.IsOpen());
  const std::vector<uint8_t> head = Pattern(10), tail = {0xAB, 0xCD};
  ASSERT_TRUE(kqsim::WriteAll(fd.Get(), head.data(), head.size(), 0));
  ASSERT_TRUE(kqsim::WriteAll(fd.Get(), tail.data(), tail.size(), 4));
  uint8_t back[10] = {};
  ASSERT_EQ(::pread(fd.Get(), back, sizeof back, 0), 10);
  std::vector<uint8_t> expected = head;
  expected[4] = 0xAB;
  expected[5] = 0xCD;
  EXPECT_EQ(std::vector<uint8_t>(back, back + 10), expected);
  std::remove(path.c_str());
}

// More than a pipe holds: the loop waits for room while the reader drains it,
// and gives up with EAGAIN when nobody reads within the wait.
TEST(FdIo, WaitsForRoomOnANonBlockingPipeAndGivesUpWhenNobodyReads) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  kqsim::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  const std::vector<uint8_t> bytes = Pattern(1 << 20);

  std::vector<uint8_t> received;
  std::thread reader([&] {
    uint8_t chunk[4096];
    while (received.size() < bytes.size()) {
      const ssize_t n = ::read(readEnd.Get(), chunk, sizeof chunk);
      if (n > 0) received.insert(received.end(), chunk, chunk + n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(kqsim::WriteAll(writeEnd.Get(), bytes.data(), bytes.size(), -1, 1000));
  reader.join();
  EXPECT_TRUE(received == bytes);

  errno = 0;
  EXPECT_FALSE(kqsim::WriteAll(writeEnd.Get(), bytes.data(), bytes.size(), -1, 20));
  EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
