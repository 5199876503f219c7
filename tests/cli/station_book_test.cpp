// What a station keeps of its running units: a unit whose line failed
// learns whether its bridge was pulled, also when the news comes a moment
// after the failure, and never of another unit's bridge.
#include "cli/modes/station_book.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

platform::UsbBridge Bridge(const char* serial, const char* node) {
  platform::UsbBridge bridge;
  bridge.vid = 0x1a4b;
  bridge.pid = 5;
  bridge.serial = serial;
  bridge.devicePath = node;
  return bridge;
}

TEST(StationBook, AUnitLearnsOfItsOwnBridgeOnly) {
  kqcli::StationBook book;
  const int a = book.Begin(Bridge("A", "/dev/ttyUSB0"));
  const int b = book.Begin(Bridge("B", "/dev/ttyUSB1"));
  EXPECT_EQ(book.Running(), 2);
  EXPECT_FALSE(book.WaitGone(a, milliseconds(0)));
  book.Gone(Bridge("B", "/dev/ttyUSB1"));
  EXPECT_FALSE(book.WaitGone(a, milliseconds(20)));
  EXPECT_TRUE(book.WaitGone(b, milliseconds(0)));
  // Another unit on the same node later is a run of its own.
  book.End(b);
  const int again = book.Begin(Bridge("B", "/dev/ttyUSB1"));
  EXPECT_FALSE(book.WaitGone(again, milliseconds(0)));
  EXPECT_EQ(book.Running(), 2);
}

TEST(StationBook, TheNewsMayComeWhileTheUnitWaits) {
  kqcli::StationBook book;
  const int a = book.Begin(Bridge("A", "/dev/ttyUSB0"));
  std::thread watch([&book] {
    std::this_thread::sleep_for(milliseconds(50));
    book.Gone(Bridge("A", "/dev/ttyUSB0"));
  });
  EXPECT_TRUE(book.WaitGone(a, std::chrono::seconds(30)));
  watch.join();
}

}  // namespace
