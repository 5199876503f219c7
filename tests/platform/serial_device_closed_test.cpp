// What the serial device does without a device behind it, the same on every
// system: no port number is a node, and nothing works while it is closed.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/serial_device.h"

namespace {

using platform::LineSettings;
using platform::SerialDevice;
using platform::Timeouts;

TEST(SerialDeviceOpen, PortNumbersWithoutNodeFail) {
  for (uint16_t number : {uint16_t{0}, uint16_t{65000}}) {
    SerialDevice device;
    EXPECT_FALSE(device.Open(number));
    EXPECT_EQ(device.LastErrno(), ENOENT);
  }
}

TEST(SerialDeviceClosed, EveryOperationFails) {
  SerialDevice device;
  LineSettings line;
  Timeouts times;
  uint8_t byte = 0;
  uint32_t received = 7;
  EXPECT_FALSE(device.GetLineSettings(line));
  EXPECT_FALSE(device.SetLineSettings(line));
  EXPECT_FALSE(device.GetTimeouts(times));
  EXPECT_FALSE(device.SetTimeouts(times));
  EXPECT_FALSE(device.SetQueueSizes(16, 16));
  EXPECT_FALSE(device.Write(&byte, 1, 10));
  EXPECT_FALSE(device.Read(&byte, 1, received));
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(device.LastErrno(), EBADF);
  device.PurgeReceive();  // harmless
  device.PurgeTransmit();
  device.Close();
}

}  // namespace
