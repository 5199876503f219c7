// The serial device on real pseudo-terminals: the test holds the master,
// the device opens the slave as it would open /dev/ttyUSBn.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_names.h"
#include "tests/platform/pty_pair.h"
#include "tests/platform/read_cases.h"

namespace {

using platform::LineSettings;
using platform::SerialDevice;
using platform::Timeouts;
using testpty::PtyPair;
using testpty::Clock;
using testpty::MillisSince;
using testpty::ReadCase;

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(device.OpenPath(pty.SlavePath())) << device.LastReason();
  }
  PtyPair pty;
  SerialDevice device;
};

TEST_F(SerialDeviceTest, EveryByteValuePassesUnchangedBothWays) {
  // CR, LF, XON, XOFF, ^C, NUL and bytes above 0x7F are data, not control.
  const std::vector<uint8_t> all = testpty::AllByteValues();
  ASSERT_TRUE(device.Write(all.data(), static_cast<uint32_t>(all.size()), 1000));
  EXPECT_EQ(pty.Receive(all.size(), 2000), all);

  ASSERT_TRUE(device.SetTimeouts(Timeouts{50, 10, 500, 0, 0}));
  ASSERT_TRUE(pty.Send(all));
  std::vector<uint8_t> got(all.size());
  uint32_t received = 0;
  uint32_t total = 0;
  while (total < all.size() &&
         device.Read(got.data() + total, static_cast<uint32_t>(all.size()) - total, received) &&
         received > 0) {
    total += received;
  }
  EXPECT_EQ(got, all);
}

TEST_F(SerialDeviceTest, SecondOpenerIsRefusedUntilTheFirstCloses) {
  SerialDevice second;
  EXPECT_FALSE(second.OpenPath(pty.SlavePath()));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.LastErrno(), EWOULDBLOCK);
  EXPECT_NE(std::string(second.LastReason()).find("held by another program"), std::string::npos)
      << second.LastReason();
  EXPECT_NE(std::string(second.LastReason()).find(pty.SlavePath()), std::string::npos);

  device.Close();
  EXPECT_TRUE(second.OpenPath(pty.SlavePath())) << second.LastReason();
}

// The exit path of a program ended from another thread: the terminal's
// exclusive mode goes at once, so that the next opener is not refused while
// the other end stays open, and nothing is made exclusive any more. Run in a
// child process, since the release holds for the rest of the process.
TEST(SerialDeviceExit, ReleaseClearsTheExclusiveModeOfHeldDevices) {
  EXPECT_EXIT(
      {
        PtyPair pty;
        // Opened first, so that the exclusive mode does not refuse it.
        const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        SerialDevice device;
        if (fd < 0 || !device.OpenPath(pty.SlavePath())) std::_Exit(2);
        int exclusive = 0;
        if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive != 1) std::_Exit(3);
        platform::ReleaseHeldDevicesForExit();
        if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive != 0) std::_Exit(4);
        PtyPair other;
        SerialDevice late;
        if (late.OpenPath(other.SlavePath()) || late.LastErrno() != ECANCELED) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SerialDeviceOpen, FailuresNameTheReason) {
  struct Case {
    const char* what;
    std::string path;
    int error;
  };
  char regular[] = "/tmp/kq-serial-regular-XXXXXX";
  const int fd = ::mkstemp(regular);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const Case cases[] = {
      {"no such node", "/dev/kq-no-such-node", ENOENT},
      {"not a terminal", "/dev/null", ENOTTY},
      {"regular file", regular, ENOTTY},
  };
  for (const Case& c : cases) {
    SerialDevice device;
    EXPECT_FALSE(device.OpenPath(c.path)) << c.what;
    EXPECT_FALSE(device.IsOpen()) << c.what;
    EXPECT_EQ(device.LastErrno(), c.error) << c.what << ": " << device.LastReason();
    EXPECT_NE(std::string(device.LastReason()).find(c.path), std::string::npos) << c.what;
  }
  ::unlink(regular);
}

TEST(LinuxPortNames, NumbersMapToTtyUsbNodes) {
  struct Case {
    uint16_t number;
    const char* path;
  };
  for (const Case& c : {Case{0, ""}, Case{1, "/dev/ttyUSB0"}, Case{3, "/dev/ttyUSB2"},
                        Case{12, "/dev/ttyUSB11"}, Case{999, "/dev/ttyUSB998"},
                        Case{platform::kFirstAddedPort, ""}, Case{65535, ""}}) {
    EXPECT_EQ(platform::PortDevicePath(c.number), c.path) << c.number;
  }
}

TEST(SerialDeviceOpen, AddedPortNumberOpensItsNode) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const uint16_t number = platform::AddPort(pty.SlavePath(), 0x1234, 0x0005);
  ASSERT_NE(number, 0);
  SerialDevice device;
  EXPECT_TRUE(device.Open(number)) << device.LastReason();
  EXPECT_EQ(device.Path(), pty.SlavePath());
  platform::RemovePort(number);
}

TEST_F(SerialDeviceTest, LineSettingsAreSetAndReadBack) {
  const LineSettings cases[] = {
      {230400, 8, 0, 0}, {115200, 8, 0, 2}, {9600, 8, 0, 0}, {4000000, 8, 0, 2},
  };
  for (const LineSettings& want : cases) {
    ASSERT_TRUE(device.SetLineSettings(want)) << want.baudRate << ": " << device.LastReason();
    LineSettings got;
    ASSERT_TRUE(device.GetLineSettings(got));
    EXPECT_EQ(got.baudRate, want.baudRate);
    EXPECT_EQ(got.dataBits, want.dataBits) << want.baudRate;
    EXPECT_EQ(got.parity, want.parity) << want.baudRate;
    EXPECT_EQ(got.stopBits, want.stopBits) << want.baudRate;
  }
}

TEST_F(SerialDeviceTest, LineSettingsTheDriverCannotHaveAreRefused) {
  const LineSettings good{230400, 8, 0, 0};
  ASSERT_TRUE(device.SetLineSettings(good));
  const LineSettings bad[] = {
      // Out of range for any driver.
      {123456, 8, 0, 0}, {0, 8, 0, 0}, {230400, 9, 0, 0}, {230400, 4, 0, 0},
      {230400, 8, 5, 0}, {230400, 8, 0, 1}, {230400, 8, 0, 3},
      // Valid codes that a pseudo-terminal does not take: the read-back tells.
      {230400, 7, 0, 0}, {230400, 8, 2, 0}, {230400, 8, 1, 0}, {230400, 5, 4, 0},
  };
  for (const LineSettings& line : bad) {
    EXPECT_FALSE(device.SetLineSettings(line)) << line.baudRate << " " << int(line.dataBits);
    EXPECT_EQ(device.LastErrno(), EINVAL);
  }
  LineSettings got;
  ASSERT_TRUE(device.GetLineSettings(got));
  EXPECT_EQ(got.baudRate, 230400u);
}

TEST(SerialDeviceSettings, OtherTerminalSettingsAreKept) {
  PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  // Another program left hardware flow control and an odd VSTART behind.
  auto adjust = [&](auto change) {
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    change(t);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    ::close(fd);
  };
  adjust([](termios& t) {
    t.c_cflag |= CRTSCTS;
    t.c_cc[VSTART] = 0x07;
  });
  {
    SerialDevice device;
    ASSERT_TRUE(device.OpenPath(pty.SlavePath())) << device.LastReason();
    ASSERT_TRUE(device.SetLineSettings(LineSettings{230400, 8, 0, 0}));
  }
  adjust([](termios& t) {
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_cc[VSTART], 0x07);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B230400));
    // Raw: no echo, no line editing, no translation, no software flow control.
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  });
}

TEST_F(SerialDeviceTest, QueueSizesUpToTheLineDisciplineAreTaken) {
  EXPECT_TRUE(device.SetQueueSizes(2048, 2048));
  EXPECT_TRUE(device.SetQueueSizes(SerialDevice::kMaxQueueSize, SerialDevice::kMaxQueueSize));
  EXPECT_FALSE(device.SetQueueSizes(SerialDevice::kMaxQueueSize + 1, 2048));
  EXPECT_FALSE(device.SetQueueSizes(2048, 1u << 20));
}

TEST_F(SerialDeviceTest, TimeoutsStartClearedAndAreKept) {
  Timeouts times{1, 1, 1, 1, 1};
  ASSERT_TRUE(device.GetTimeouts(times));
  EXPECT_EQ(times.readInterval + times.readMultiplier + times.readConstant +
                times.writeMultiplier + times.writeConstant,
            0u);
  ASSERT_TRUE(device.SetTimeouts(Timeouts{11, 12, 13, 14, 15}));
  ASSERT_TRUE(device.GetTimeouts(times));
  EXPECT_EQ(times.readInterval, 11u);
  EXPECT_EQ(times.readMultiplier, 12u);
  EXPECT_EQ(times.readConstant, 13u);
  EXPECT_EQ(times.writeMultiplier, 14u);
  EXPECT_EQ(times.writeConstant, 15u);
}

class SerialDeviceRead : public SerialDeviceTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SerialDeviceRead, EndsThroughTheTimeouts) { testpty::CheckRead(device, pty, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, SerialDeviceRead, ::testing::ValuesIn(testpty::ReadCases()),
                         testpty::ReadCaseName);

// The device on a terminal that another program opened first (before the
// exclusive open, as one that was there already would have it), which sets
// VMIN and VTIME as it likes.
struct SharedTerminal {
  ~SharedTerminal() {
    if (other >= 0) ::close(other);
  }
  ::testing::AssertionResult Open(cc_t vmin, cc_t vtime) {
    if (!pty.Ok()) return ::testing::AssertionFailure() << "no pseudo-terminal";
    other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other < 0) return ::testing::AssertionFailure() << "the other opener: " << std::strerror(errno);
    if (!device.OpenPath(pty.SlavePath())) return ::testing::AssertionFailure() << device.LastReason();
    termios t{};
    if (::tcgetattr(other, &t) != 0) return ::testing::AssertionFailure() << "tcgetattr";
    t.c_cc[VMIN] = vmin;
    t.c_cc[VTIME] = vtime;
    if (::tcsetattr(other, TCSANOW, &t) != 0) return ::testing::AssertionFailure() << "tcsetattr";
    return ::testing::AssertionSuccess();
  }
  PtyPair pty;
  SerialDevice device;
  int other = -1;
};

// The terminal's settings belong to the terminal, not to one opener: another
// program holding it (a modem prober, a second tool, root past the exclusive
// mode) can change VMIN and VTIME at any time. No read may outlast its own
// limits whatever they are, and bytes that come are still taken.
TEST(SerialDeviceSettings, ReadsKeepTheirLimitsWhateverVminAndVtimeAnotherOpenerSets) {
  struct Case {
    cc_t vmin, vtime;
  };
  const Case cases[] = {{1, 0}, {0, 0}, {0, 255}, {255, 255}, {5, 0}, {255, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("VMIN " + std::to_string(c.vmin) + ", VTIME " + std::to_string(c.vtime));
    SharedTerminal shared;
    ASSERT_TRUE(shared.Open(c.vmin, c.vtime));
    PtyPair& pty = shared.pty;
    SerialDevice& device = shared.device;
    ASSERT_TRUE(device.SetTimeouts(Timeouts{11, 11, 100, 0, 0}));

    // A read that would hang stays a failed test, not a stalled suite: a
    // byte arrives long after every limit.
    std::atomic<bool> done{false};
    std::thread rescue([&] {
      for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done) pty.Send({0x00});
    });
    uint8_t buffer[8] = {};
    uint32_t received = 99;
    auto start = Clock::now();
    EXPECT_TRUE(device.Read(buffer, 3, received)) << device.LastReason();
    EXPECT_EQ(received, 0u);
    EXPECT_LT(MillisSince(start), 100 + 3 * 11 + 1000);  // silent: the total limit ends it

    // Bytes that come are taken, within the same limits.
    std::thread sender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pty.Send({0x11, 0x22, 0x33});
    });
    start = Clock::now();
    EXPECT_TRUE(device.Read(buffer, 3, received)) << device.LastReason();
    EXPECT_LT(MillisSince(start), 100 + 3 * 11 + 1000);
    sender.join();
    done = true;
    rescue.join();
    if (received > 0) {
      EXPECT_EQ(received, 3u);
      EXPECT_EQ(buffer[0], 0x11);
      EXPECT_EQ(buffer[2], 0x33);
    }
  }
}

// A read with room past its count takes what already waits behind the count
// in the same call, and still ends as soon as the count is in.
TEST_F(SerialDeviceTest, ReadWithRoomShowsBytesWaitingBehindTheCount) {
  ASSERT_TRUE(device.SetTimeouts(Timeouts{11, 11, 100, 0, 0}));
  ASSERT_TRUE(pty.Send({1, 2, 3, 4, 5}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // all five queued
  uint8_t buffer[8] = {};
  uint32_t received = 0;
  ASSERT_TRUE(device.Read(buffer, 3, 4, received));
  EXPECT_EQ(received, 4u);
  EXPECT_EQ(buffer[3], 4);
  ASSERT_TRUE(device.Read(buffer, 1, received));  // no room: the count alone
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(buffer[0], 5);

  ASSERT_TRUE(device.SetTimeouts(Timeouts{5000, 5000, 5000, 0, 0}));
  ASSERT_TRUE(pty.Send({6, 7, 8}));
  const auto start = Clock::now();
  ASSERT_TRUE(device.Read(buffer, 3, 8, received));
  EXPECT_EQ(received, 3u);
  EXPECT_LT(MillisSince(start), 5000);  // no limit had to pass
}

// Whether bytes wait, without reading them: at once, or once one comes
// within the wait. A single byte counts also when another opener set VMIN
// above 1, under which poll alone would not report it.
TEST(SerialDeviceInput, WaitingBytesAreSeenNowOrWithinTheWait) {
  for (const cc_t vmin : {cc_t{0}, cc_t{5}}) {
    SCOPED_TRACE("VMIN " + std::to_string(vmin));
    SharedTerminal shared;
    ASSERT_TRUE(shared.Open(vmin, 0));
    PtyPair& pty = shared.pty;
    SerialDevice& device = shared.device;

    bool waiting = true;
    ASSERT_TRUE(device.InputWaiting(0, waiting)) << device.LastReason();
    EXPECT_FALSE(waiting);
    auto start = Clock::now();
    ASSERT_TRUE(device.InputWaiting(30, waiting));
    EXPECT_FALSE(waiting);
    EXPECT_GE(MillisSince(start), 29);

    ASSERT_TRUE(pty.Send({0x42}));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(device.InputWaiting(0, waiting));
    EXPECT_TRUE(waiting);
    ASSERT_TRUE(device.InputWaiting(0, waiting));
    EXPECT_TRUE(waiting) << "the byte was taken";
    device.PurgeReceive();

    std::thread sender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pty.Send({0x43});
    });
    start = Clock::now();
    // Under VMIN 5 the byte is only found by counting, once the wait is over.
    ASSERT_TRUE(device.InputWaiting(vmin == 0 ? 2000 : 100, waiting));
    sender.join();
    EXPECT_TRUE(waiting);
    if (vmin == 0) {
      EXPECT_LT(MillisSince(start), 1500);  // it came: the wait ends
    }
  }
}

TEST_F(SerialDeviceTest, ReadAfterTheOtherEndHungUpFailsAtOnce) {
  testpty::CheckReadFailsWhenTheOtherEndGoes(device, [&] { pty.CloseMaster(); });
  EXPECT_NE(std::string(device.LastReason()).find("hung up"), std::string::npos)
      << device.LastReason();
}

TEST_F(SerialDeviceTest, WriteAfterTheOtherEndHungUpFails) {
  pty.CloseMaster();
  const uint8_t bytes[4] = {1, 2, 3, 4};
  const auto start = Clock::now();
  EXPECT_FALSE(device.Write(bytes, sizeof bytes, 60000));
  EXPECT_LT(MillisSince(start), 10000);
}

TEST_F(SerialDeviceTest, WriteThatCannotCompleteFailsAfterTheWaitLimit) {
  // Nobody reads the master: the terminal's queues fill and stay full.
  const std::vector<uint8_t> lots(4u << 20, 0x55);
  const auto start = Clock::now();
  EXPECT_FALSE(device.Write(lots.data(), static_cast<uint32_t>(lots.size()), 200));
  const long elapsed = MillisSince(start);
  EXPECT_EQ(device.LastErrno(), ETIMEDOUT);
  EXPECT_GE(elapsed, 195);
  EXPECT_LT(elapsed, 200 + 2000);
}

TEST_F(SerialDeviceTest, PurgeReceiveDropsWhatWaits) {
  ASSERT_TRUE(pty.Send({1, 2, 3, 4, 5}));
  // Wait until the bytes are in the slave's queue, then drop them.
  ASSERT_TRUE(device.SetTimeouts(Timeouts{0, 0, 2000, 0, 0}));
  uint8_t first = 0;
  uint32_t received = 0;
  ASSERT_TRUE(device.Read(&first, 1, received));
  ASSERT_EQ(received, 1u);
  device.PurgeReceive();
  ASSERT_TRUE(device.SetTimeouts(Timeouts{0, 0, 100, 0, 0}));
  uint8_t rest[8];
  ASSERT_TRUE(device.Read(rest, sizeof rest, received));
  EXPECT_EQ(received, 0u);
}

}  // namespace
