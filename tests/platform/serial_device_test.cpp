// The serial device on real pseudo-terminals, where a terminal differs from
// other lines (what every line keeps: serial_line_contract_test.cpp): the
// test holds the master, the device opens the slave as it would open
// /dev/ttyUSBn.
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

namespace {

using platform::LineSettings;
using platform::SerialDevice;
using platform::Timeouts;
using testpty::PtyPair;
using Clock = std::chrono::steady_clock;

long MillisSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    ASSERT_TRUE(device.OpenPath(pty.SlavePath())) << device.LastReason();
  }
  PtyPair pty;
  SerialDevice device;
};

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

TEST_F(SerialDeviceTest, TimeoutsStartCleared) {
  Timeouts times{1, 1, 1, 1, 1};
  ASSERT_TRUE(device.GetTimeouts(times));
  EXPECT_EQ(times.readInterval + times.readMultiplier + times.readConstant +
                times.writeMultiplier + times.writeConstant,
            0u);
}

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

// A single byte waiting is seen also when another opener set VMIN above 1,
// under which poll alone would not report it: it is found by counting, now
// or once the wait is over. (Bytes waiting on any line:
// serial_line_contract_test.cpp.)
TEST(SerialDeviceInput, ASingleByteIsSeenWaitingWhateverVminAnotherOpenerSets) {
  SharedTerminal shared;
  ASSERT_TRUE(shared.Open(5, 0));
  PtyPair& pty = shared.pty;
  SerialDevice& device = shared.device;

  bool waiting = true;
  ASSERT_TRUE(device.InputWaiting(30, waiting)) << device.LastReason();
  EXPECT_FALSE(waiting);
  ASSERT_TRUE(pty.Send({0x42}));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(device.InputWaiting(0, waiting));
  EXPECT_TRUE(waiting);
  device.PurgeReceive();

  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pty.Send({0x43});
  });
  ASSERT_TRUE(device.InputWaiting(100, waiting));
  sender.join();
  EXPECT_TRUE(waiting);
}

}  // namespace
