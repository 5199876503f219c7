// The Windows side of the platform layer without a unit: port names, opens
// that fail with the reason, and the console streams on a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/port_names.h"
#include "platform/serial_device.h"

namespace {

// A port number that no machine running the tests has.
constexpr uint16_t kMissingPort = 219;

TEST(WindowsPortNames, NumbersMapToComPorts) {
  struct Case {
    uint16_t number;
    const char* path;
  };
  for (const Case& c : {Case{0, ""}, Case{1, "\\\\.\\COM1"}, Case{12, "\\\\.\\COM12"},
                        Case{999, "\\\\.\\COM999"}, Case{platform::kFirstAddedPort, ""}}) {
    EXPECT_EQ(platform::PortDevicePath(c.number), c.path) << c.number;
  }
}

TEST(WindowsSerialDevice, MissingPortFailsWithItsName) {
  struct Case {
    const char* how;
    bool byNumber;
    const char* path;
  };
  for (const Case& c : {Case{"number", true, "\\\\.\\COM219"}, Case{"COM name", false, "COM219"},
                        Case{"com name", false, "com219"},
                        Case{"device path", false, "\\\\.\\COM219"}}) {
    platform::SerialDevice device;
    EXPECT_FALSE(c.byNumber ? device.Open(kMissingPort) : device.OpenPath(c.path)) << c.how;
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.LastErrno(), ENOENT) << c.how << ": " << device.LastReason();
    const std::string reason = device.LastReason();
    EXPECT_EQ(reason.rfind(std::string(c.path) + ": cannot open (error ", 0), 0u) << reason;
  }
}

// A pipe of the C library, in binary mode so that the bytes are seen as sent.
class CrtPipe {
 public:
  CrtPipe() { ok_ = _pipe(fds_, 4096, _O_BINARY) == 0; }
  ~CrtPipe() {
    CloseReadEnd();
    CloseWriteEnd();
  }
  bool Ok() const { return ok_; }
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  void CloseReadEnd() { Close(fds_[0]); }
  void CloseWriteEnd() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) _close(fd);
    fd = -1;
  }
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

TEST(WindowsConsole, LinesComeBackThroughAPipe) {
  CrtPipe pipe;
  ASSERT_TRUE(pipe.Ok());
  const std::string sent = "yes\r\n" + std::string(40, 'x') + "\n\nlast";
  ASSERT_TRUE(platform::WriteAll(pipe.WriteEnd(), sent.data(), sent.size()));
  pipe.CloseWriteEnd();

  std::string line;
  ASSERT_TRUE(platform::ReadLine(pipe.ReadEnd(), line, 16));
  EXPECT_EQ(line, "yes\r");  // the caller trims what a console adds
  ASSERT_TRUE(platform::ReadLine(pipe.ReadEnd(), line, 16));
  EXPECT_EQ(line, std::string(16, 'x'));  // the rest of a long line is dropped
  ASSERT_TRUE(platform::ReadLine(pipe.ReadEnd(), line, 16));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(platform::ReadLine(pipe.ReadEnd(), line, 16));
  EXPECT_EQ(line, "last");  // no line feed before the end
  EXPECT_FALSE(platform::ReadLine(pipe.ReadEnd(), line, 16));
}

TEST(WindowsConsole, WritingToAClosedPipeFailsWithoutEndingTheProgram) {
  CrtPipe pipe;
  ASSERT_TRUE(pipe.Ok());
  platform::IgnoreBrokenPipe();
  pipe.CloseReadEnd();
  // the read end is gone: the write fails, and the test goes on
  EXPECT_FALSE(platform::WriteAll(pipe.WriteEnd(), "x", 1));
}

TEST(WindowsConsole, PipesFilesAndTheNulDeviceAreNoTerminal) {
  CrtPipe pipe;
  ASSERT_TRUE(pipe.Ok());
  EXPECT_FALSE(platform::IsTerminal(pipe.ReadEnd()));
  EXPECT_FALSE(platform::IsTerminal(pipe.WriteEnd()));
  const int nul = _open("NUL", _O_WRONLY);
  ASSERT_GE(nul, 0);
  EXPECT_FALSE(platform::IsTerminal(nul));
  _close(nul);
  EXPECT_FALSE(platform::IsTerminal(-1));
}

}  // namespace
