// CCOMport on real pseudo-terminals entered as added ports.
#include "serial/Ccomport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/port_names.h"
#include "product/unit_variants.h"
#include "tests/platform/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;
using testpty::PtyPair;

// The expected texts are whole, closing blank included. As std::string operands they make
// EXPECT_EQ compare characters and not pointers.
const std::string kOpenFailed =
    "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?) ";
const std::string kNoPort = "*** Error (SER) *** : No Serial Port specified ";
const std::string kCommState = "*** Error (SER) *** : Unable to access CommState ";
const std::string kTransmission = "*** Error (SER) *** : Error during data transmission ";
const std::string kReception = "*** Error (SER) *** : Error during data reception ";
const std::string kTimeout = "*** Error (SER) *** : TIMEOUT during data reception ";

long MillisSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Reaches the device that CCOMport holds, to look at what it wrote there.
class TestPort : public CCOMport {
 public:
  platform::SerialDevice& Dev() { return device; }
};

// One pseudo-terminal entered as an added port with a number of its own.
struct AddedPty {
  // The number stays 0 when no pseudo-terminal could be made, so a test has to check it before
  // use.
  AddedPty() {
    if (pty.Ok()) number = platform::AddPort(pty.SlavePath(), UNIT_VID, kVariantFerro.productId);
  }
  // Runs before the member pty is destroyed, so the entry is gone before its terminal is.
  ~AddedPty() { platform::RemovePort(number); }
  PtyPair pty;
  uint16_t number = 0;
};

// The port is declared after the line and therefore destroyed first, while the terminal and its
// entry still exist.
class CComPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(line.number, 0); }
  AddedPty line;
  TestPort port;
};

TEST(CComPortStates, ConstructionOpenCloseAndReopen) {
  AddedPty first;
  AddedPty second;
  ASSERT_NE(first.number, 0);
  ASSERT_NE(second.number, 0);
  TestPort port;
  EXPECT_FALSE(port.IsOpen());
  // PortNumber gives 3 before anything was opened and 0 after a Close, so it does not tell whether
  // a port is open; IsOpen does.
  EXPECT_EQ(port.PortNumber(), 3);
  EXPECT_STREQ(port.GetErrorText(), "");
  EXPECT_EQ(port.Close(), 1);  // nothing open: harmless
  EXPECT_EQ(port.PortNumber(), 0);

  ASSERT_EQ(port.Open(first.number), 1) << port.GetErrorText();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PortNumber(), first.number);

  // A second Open releases the first port before it opens the next one.
  ASSERT_EQ(port.Open(second.number), 1);
  EXPECT_EQ(port.PortNumber(), second.number);
  // Opens the first terminal by its path, past CCOMport. This works because the second Open let go
  // of it. The device is closed again so that it can serve for the same check on the second
  // terminal below.
  platform::SerialDevice other;
  EXPECT_TRUE(other.OpenPath(first.pty.SlavePath())) << other.LastReason();
  other.Close();

  // Also when the next one fails.
  EXPECT_EQ(port.Open(0), 0);
  EXPECT_EQ(port.GetErrorText(), kOpenFailed);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.PortNumber(), 0);
  EXPECT_TRUE(other.OpenPath(second.pty.SlavePath())) << other.LastReason();

  EXPECT_EQ(port.Close(), 1);
  EXPECT_EQ(port.PortNumber(), 0);
}

TEST(CComPortOpen, PortsWithoutDeviceFail) {
  const uint16_t numbers[] = {0, 999, 65000};
  for (uint16_t number : numbers) {
    CCOMport port;
    EXPECT_EQ(port.Open(number), 0) << number;
    EXPECT_EQ(port.GetErrorText(), kOpenFailed) << number;
    EXPECT_FALSE(port.IsOpen());
    // The error text is the same for every failure to open the device; the errno tells them apart.
    // ENOENT means no device here, EWOULDBLOCK a port already held, EACCES a lack of permission.
    EXPECT_EQ(port.LastOpenErrno(), ENOENT);
  }
}

TEST_F(CComPortTest, PortHeldInThisProcessIsRefused) {
  ASSERT_EQ(port.Open(line.number), 1);
  CCOMport second;
  EXPECT_EQ(second.Open(line.number), 0);
  EXPECT_EQ(second.GetErrorText(), kOpenFailed);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.LastOpenErrno(), EWOULDBLOCK);
  port.Close();
  // The refused attempt leaves nothing behind: the same object can open the port once the holder
  // has closed it.
  EXPECT_EQ(second.Open(line.number), 1);
}

TEST_F(CComPortTest, PortHeldByAnotherProcessIsRefused) {
  // Two pipes keep the processes in step: over "ready" the child reports whether it has the port,
  // and over "release" the parent tells it to end.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other program: holds the port until told to let go.
    CCOMport holder;
    const char state = holder.Open(line.number) ? 'y' : 'n';
    (void)!::write(ready[1], &state, 1);
    // This read blocks and so keeps the port held. The child then leaves by _exit, which skips
    // destructors and the test framework's own shutdown, both of which belong to the parent.
    char go = 0;
    (void)!::read(release[0], &go, 1);
    ::_exit(state == 'y' ? 0 : 1);
  }
  char state = 0;
  // Waits for the child's report, so the parent's Open cannot run before the port is taken.
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ASSERT_EQ(state, 'y');
  EXPECT_EQ(port.Open(line.number), 0);
  EXPECT_EQ(port.GetErrorText(), kOpenFailed);
  EXPECT_FALSE(port.IsOpen());

  (void)!::write(release[1], "x", 1);
  int status = 0;
  // The child closes nothing itself; its hold ends with the process. The Open below has to come
  // after this wait.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(port.Open(line.number), 1) << port.GetErrorText();
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(CComPortTest, OpenWithoutPermissionKeepsTheTextAndTracesTheReason) {
  // Run as another user (root can open anything) or with the node made private.
  int result[2];
  // A failed EXPECT in the child would not reach the parent's results, so the child sends its
  // findings through this pipe as one text and the parent judges them.
  ASSERT_EQ(::pipe(result), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed before the user, because a process that has given up root may no longer
    // change its group. Exit code 2 means that the permission could not be taken away, which the
    // parent turns into a skip.
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    } else if (::chmod(line.pty.SlavePath().c_str(), 0) != 0) {
      ::_exit(2);
    }
    std::string trace;
    platform::SetDebugSink([&](const char* text) { trace += std::string(text) + "\n"; });
    CCOMport port;
    const int opened = port.Open(line.number);
    // Fields in order, parted by "|": result of Open, error text, errno, reason, trace. The
    // parent's comparisons depend on this order.
    std::string report = std::to_string(opened) + "|" + port.GetErrorText() + "|" +
                         std::to_string(port.LastOpenErrno()) + "|" + port.LastOpenReason() +
                         "|" + trace;
    (void)!::write(result[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(result[1]);
  std::string report;
  char chunk[512];
  // Reads until the end of the pipe, which comes once no process holds the writing end. That is
  // why the parent closed its own copy first.
  ssize_t n;
  while ((n = ::read(result[0], chunk, sizeof chunk)) > 0) report.append(chunk, n);
  ::close(result[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this machine lets the test drop no privileges";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The fourth field is compared up to the terminal's path alone; the wording that follows it is
  // checked in the trace instead.
  const std::string expectedStart =
      "0|" + kOpenFailed + "|" + std::to_string(EACCES) + "|" + line.pty.SlavePath();
  EXPECT_EQ(report.compare(0, expectedStart.size(), expectedStart), 0) << report;
  EXPECT_NE(report.find("|[SER]  " + line.pty.SlavePath() + ": cannot open (Permission denied)"),
            std::string::npos)
      << report;
}

TEST_F(CComPortTest, BytesFlowBothWays) {
  ASSERT_EQ(port.Open(line.number), 1);
  const std::vector<uint8_t> all = testpty::AllByteValues();
  ASSERT_EQ(port.Write(all.data(), static_cast<uint32_t>(all.size())), 1);
  // All 256 values must arrive unchanged, which fails if the terminal translates or swallows any
  // of them.
  EXPECT_EQ(line.pty.Receive(all.size(), 2000), all);

  // Carriage return, line feed, the flow control characters 0x11 and 0x13, zero and 0xFF: bytes
  // that a terminal not set to raw input may alter or keep for itself.
  ASSERT_TRUE(line.pty.Send({0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF}));
  // One byte more than the count asked for, because Read puts a zero behind the data. The 0xAA
  // filling proves that this zero was written and not there before.
  uint8_t buffer[34];
  std::memset(buffer, 0xAA, sizeof buffer);
  uint32_t count = 33;
  ASSERT_EQ(port.Read(buffer, count), 1) << port.GetErrorText();
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6),
            (std::vector<uint8_t>{0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF}));
  EXPECT_EQ(buffer[6], 0);
}

TEST_F(CComPortTest, ShortReadReturnsWhatCameWithAZeroBehind) {
  ASSERT_EQ(port.Open(line.number), 1);
  ASSERT_TRUE(line.pty.Send({'a', 'b', 'c'}));
  uint8_t buffer[34];
  std::memset(buffer, 0xAA, sizeof buffer);
  uint32_t count = 33;
  // Fewer bytes than asked for still count as success. The count goes in as 33 and comes back as
  // 3, so a caller must look at it and not just at the result.
  ASSERT_EQ(port.Read(buffer, count), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "abc");
}

TEST_F(CComPortTest, ZeroCountsAndNoPort) {
  CCOMport closed;
  uint8_t buffer[8] = {};
  uint32_t count = 4;
  // Without a port even an empty write fails, while on an open port below it succeeds and sends
  // nothing.
  EXPECT_EQ(closed.Write(buffer, 0), 0);
  EXPECT_EQ(closed.GetErrorText(), kNoPort);
  EXPECT_EQ(closed.Read(buffer, count), 0);
  EXPECT_EQ(closed.GetErrorText(), kNoPort);
  EXPECT_EQ(count, 4u);
  closed.Purge();  // nothing open: nothing happens
  EXPECT_EQ(closed.ApplyCommState(), 0);
  EXPECT_EQ(closed.ApplyTimeouts(), 0);
  EXPECT_EQ(closed.ApplyBufferSize(), 0);
  EXPECT_EQ(closed.GetErrorText(), kNoPort);

  ASSERT_EQ(port.Open(line.number), 1);
  EXPECT_EQ(port.Write(buffer, 0), 1);
  EXPECT_TRUE(line.pty.Receive(1, 100).empty());  // nothing was sent
  count = 0;
  // Unlike an empty write, a read of 0 bytes is an error, and it is reported as a reception error,
  // not as a timeout.
  EXPECT_EQ(port.Read(buffer, count), 0);
  EXPECT_EQ(port.GetErrorText(), kReception);
  EXPECT_EQ(count, 0u);
}

TEST_F(CComPortTest, ReadOfMoreThanTheBufferSizeIsClamped) {
  ASSERT_EQ(port.Open(line.number), 1);
  // Bytes waiting: the clamped read takes 2048 of them.
  ASSERT_TRUE(line.pty.Send(std::vector<uint8_t>(3000, 0x5A)));
  std::vector<uint8_t> buffer(5001);
  uint32_t count = 5000;
  const auto start = Clock::now();
  uint32_t total = 0;
  while (total < 2048 && MillisSince(start) < 5000) {
    // Read overwrites the count with what it delivered, so it is set again in each round.
    count = 5000;
    ASSERT_EQ(port.Read(buffer.data() + total, count), 1);
    ASSERT_LE(count, 2048u);
    total += count;
    if (count == 2048) break;
  }
  EXPECT_EQ(total, 2048u);
  EXPECT_EQ(buffer[total], 0);

  // On a silent line: the count is clamped before the read, which then fails.
  port.Purge();
  ASSERT_EQ(port.SetTimeout(0), 1);
  count = 5000;
  EXPECT_EQ(port.Read(buffer.data(), count), 0);
  EXPECT_EQ(port.GetErrorText(), kTimeout);
  // After a timeout the count holds the clamped request, not the number of bytes received, so it
  // means nothing as a length when Read fails.
  EXPECT_EQ(count, 2048u);
}

TEST_F(CComPortTest, SilentLineTimesOutWithinTheBound) {
  struct Case {
    uint32_t timeout;
    uint32_t count;
  };
  ASSERT_EQ(port.Open(line.number), 1);
  for (const Case& c : {Case{100, 10}, Case{200, 4}}) {
    ASSERT_EQ(port.SetTimeout(c.timeout), 1);
    // T + n(T/10 + 1) with whole-number division: 100 + 10 x 11 = 210 ms and 200 + 4 x 21 = 284
    // ms.
    const long bound = c.timeout + c.count * (c.timeout / 10 + 1);
    uint8_t buffer[16];
    uint32_t count = c.count;
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buffer, count), 0);
    const long elapsed = MillisSince(start);
    EXPECT_EQ(port.GetErrorText(), kTimeout);
    // The 5 ms allow for rounding, as MillisSince cuts off fractions; the 2000 ms above the bound
    // allow for a busy machine.
    EXPECT_GE(elapsed, bound - 5) << c.timeout;
    EXPECT_LT(elapsed, bound + 2000) << c.timeout;
  }
}

// T + n(T/10 + 1): the fields the driver gets, and the bound a reply read of
// 33 bytes is held to.
TEST_F(CComPortTest, TimeoutFieldsFollowT) {
  struct Case {
    uint32_t timeout;
    uint32_t interval, multiplier, constant;
    uint64_t limit33;
  };
  ASSERT_EQ(port.Open(line.number), 1);
  // The write fields are the driver's own and stay as they were.
  platform::Timeouts driver = port.Device().CurrentTimeouts();
  // The values 7 and 9 are marks: SetTimeout must carry them over when it changes the read fields.
  driver.writeMultiplier = 7;
  driver.writeConstant = 9;
  ASSERT_TRUE(port.Dev().SetTimeouts(driver));
  // For T = 200 the interval and the multiplier are 200/10 + 1 = 21, and 33 bytes may take 200 +
  // 33 x 21 = 893 ms. For T = 5 the division gives 0, and the added 1 keeps both fields above
  // zero: 5 + 33 x 1 = 38 ms.
  for (const Case& c : {Case{200, 21, 21, 200, 893}, Case{100, 11, 11, 100, 463}, Case{5, 1, 1, 5, 38}}) {
    ASSERT_EQ(port.SetTimeout(c.timeout), 1);
    EXPECT_EQ(port.ReadLimitMs(33), c.limit33) << c.timeout;
    const platform::Timeouts& t = port.Device().CurrentTimeouts();
    EXPECT_EQ(t.readInterval, c.interval) << c.timeout;
    EXPECT_EQ(t.readMultiplier, c.multiplier) << c.timeout;
    EXPECT_EQ(t.readConstant, c.constant) << c.timeout;
    EXPECT_EQ(t.writeMultiplier, 7u);
    EXPECT_EQ(t.writeConstant, 9u);
  }
}

TEST(CComPortWrite, WaitLimitFigures) {
  struct Case {
    uint32_t count, ms;
  };
  CCOMport port;
  // The limit grows with the count and is cut to whole milliseconds only at the end: 1000 bytes
  // give 20833, so 33 give 687 and not 33 x 20 = 660. The last case would exceed 32 bits and stays
  // at the largest value instead of wrapping round.
  for (const Case& c : {Case{1, 20}, Case{33, 687}, Case{1000, 20833}, Case{0, 0},
                        Case{4000000000u, 4294967295u}}) {
    EXPECT_EQ(port.WriteWaitLimit(c.count), c.ms) << c.count;
  }
}

TEST_F(CComPortTest, SettersWithNoPortStoreTheirValueForTheNextOpen) {
  // The result 0 says that no port took the setting, not that the value was lost: the Open below
  // applies it.
  EXPECT_EQ(port.SetBaudRate(115200), 0);
  EXPECT_EQ(port.GetErrorText(), kNoPort);
  EXPECT_EQ(port.SetTimeout(100), 0);
  EXPECT_EQ(port.GetErrorText(), kNoPort);

  ASSERT_EQ(port.Open(line.number), 1);
  platform::LineSettings settings;
  ASSERT_TRUE(port.Dev().GetLineSettings(settings));
  EXPECT_EQ(settings.baudRate, 115200u);
  EXPECT_EQ(settings.dataBits, 8);
  EXPECT_EQ(settings.parity, 0);
  EXPECT_EQ(settings.stopBits, 0);
  EXPECT_EQ(port.Device().CurrentTimeouts().readConstant, 100u);
  // The same single byte gives 20 ms with the defaults in WaitLimitFigures, so the limit follows
  // the stored settings.
  EXPECT_EQ(port.WriteWaitLimit(1), 41u);
}

TEST_F(CComPortTest, ConfigurationFailureLeavesThePortHeld) {
  EXPECT_EQ(port.SetBaudRate(123456), 0);  // no such line speed
  // Open gets the device but fails to configure it. Unlike a refused open, this result 0 leaves
  // the port held with its number, so the caller can correct the setting, as below, or must call
  // Close to free it.
  EXPECT_EQ(port.Open(line.number), 0);
  EXPECT_EQ(port.GetErrorText(), kCommState);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.PortNumber(), line.number);
  EXPECT_EQ(port.SetBaudRate(230400), 1);
  // A success leaves the earlier failure's text in place.
  EXPECT_EQ(port.GetErrorText(), kCommState);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(CComPortTest, RateOfZeroFailsWritesInsteadOfDividingByIt) {
  ASSERT_EQ(port.Open(line.number), 1);
  // The refused rate is kept all the same, as the failing write shows. The write has to end in an
  // error before any byte goes out.
  EXPECT_EQ(port.SetBaudRate(0), 0);
  EXPECT_EQ(port.GetErrorText(), kCommState);
  const uint8_t byte = 1;
  EXPECT_EQ(port.Write(&byte, 1), 0);
  EXPECT_EQ(port.GetErrorText(), kTransmission);
  EXPECT_TRUE(line.pty.Receive(1, 100).empty());
}

TEST_F(CComPortTest, HangUpFailsReadAndWriteAtOnce) {
  ASSERT_EQ(port.Open(line.number), 1);
  ASSERT_EQ(port.SetTimeout(5000), 1);
  line.pty.CloseMaster();
  uint8_t buffer[17];
  uint32_t count = 16;
  const auto start = Clock::now();
  // A closed far end counts as a reception error, not as a timeout, and must be noticed without
  // waiting for the read's time to run out.
  EXPECT_EQ(port.Read(buffer, count), 0);
  EXPECT_EQ(port.GetErrorText(), kReception);
  EXPECT_EQ(port.Write(buffer, 16), 0);
  EXPECT_EQ(port.GetErrorText(), kTransmission);
  EXPECT_LT(MillisSince(start), 4000);  // the read's own bound is 5000 + 16 x 501 ms
}

TEST_F(CComPortTest, PurgeDropsReceivedBytes) {
  ASSERT_EQ(port.Open(line.number), 1);
  ASSERT_EQ(port.SetTimeout(100), 1);
  ASSERT_TRUE(line.pty.Send({1, 2, 3}));
  uint8_t buffer[8];
  uint32_t count = 1;
  // Takes 1 of the 3 bytes and leaves 2 and 3 for Purge to drop.
  ASSERT_EQ(port.Read(buffer, count), 1);  // the bytes have arrived
  port.Purge();
  count = 4;
  // Had those two bytes stayed, this read would have succeeded with a count of 2. The timeout
  // shows that they are gone, after about 100 + 4 x 11 = 144 ms.
  EXPECT_EQ(port.Read(buffer, count), 0);
  EXPECT_EQ(port.GetErrorText(), kTimeout);
}

}  // namespace
