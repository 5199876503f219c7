// Who holds a device: a child process holds a pseudo-terminal, once through
// the serial device (with its lock) and once with a plain open.
#include "platform/device_holders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/serial_device.h"
#include "tests/platform/pty_pair.h"

namespace {

// A child that names itself, opens path and stays until it is killed.
class Holder {
 public:
  Holder(const std::string& path, bool throughSerialDevice) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_NAME, "hold\x1b[2Jer", 0, 0, 0);  // a name with a terminal control in it
      platform::SerialDevice device;
      const bool open = throughSerialDevice
                            ? device.OpenPath(path)
                            : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
      const char byte = open ? 'y' : 'n';
      (void)!::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ok_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Ok() const { return ok_; }
  int Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

TEST(DeviceHolders, TheHoldingProcessIsNamed) {
  for (const bool serialDevice : {true, false}) {
    SCOPED_TRACE(serialDevice ? "locked by the serial device" : "a plain open");
    testpty::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    EXPECT_TRUE(platform::FindDeviceHolders(pty.SlavePath()).empty());
    Holder holder(pty.SlavePath(), serialDevice);
    ASSERT_TRUE(holder.Ok());
    const std::vector<platform::DeviceHolder> holders = platform::FindDeviceHolders(pty.SlavePath());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, holder.Pid());
    EXPECT_EQ(holders[0].name, "hold?[2Jer");
  }
}

TEST(DeviceHolders, ThisProcessAndMissingNodesGiveNone) {
  testpty::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  platform::SerialDevice mine;
  ASSERT_TRUE(mine.OpenPath(pty.SlavePath())) << mine.LastReason();
  EXPECT_TRUE(platform::FindDeviceHolders(pty.SlavePath()).empty());
  EXPECT_TRUE(platform::FindDeviceHolders("/dev/no-such-node").empty());
  EXPECT_TRUE(platform::FindDeviceHolders("").empty());
}

}  // namespace
