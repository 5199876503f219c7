// The event stream's readers: each gets every event in order; one that
// falls kQueueLimit behind is dropped, and the others are not held up.
#include "cli/serve/event_hub.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using kqcli::serve::EventHub;
using Take = EventHub::Reader::Take;

TEST(EventHub, EveryReaderGetsEveryEventAndALaggardIsDropped) {
  EventHub hub;
  auto reading = hub.Join();
  auto stalled = hub.Join();
  ASSERT_TRUE(reading && stalled);
  std::string text;
  EXPECT_EQ(reading->Next(text, 10), Take::Idle);
  for (size_t i = 0; i < EventHub::kQueueLimit; ++i) {
    hub.Publish("e" + std::to_string(i) + ";");
    if (i % 100 == 0) {
      text.clear();
      ASSERT_EQ(reading->Next(text, 1000), Take::Events);
    }
  }
  hub.Publish("last;");
  EXPECT_EQ(stalled->Next(text, 1000), Take::End) << "a reader kQueueLimit events behind is dropped";
  EXPECT_EQ(hub.Dropped(), 1u);
  text.clear();
  ASSERT_EQ(reading->Next(text, 1000), Take::Events);
  EXPECT_EQ(text.substr(text.size() - 5), "last;") << "the reader that reads keeps up";
  stalled.reset();
  EXPECT_EQ(hub.Readers(), 1u);
}

TEST(EventHub, DrainWaitsForTheReadersAndCloseEndsThem) {
  EventHub hub;
  auto reader = hub.Join();
  hub.Publish("a;");
  std::thread taker([&] {
    std::string text;
    while (reader->Next(text, 2000) == Take::Events) text.clear();
  });
  hub.Drain(2000);
  hub.Close();
  taker.join();
  EXPECT_EQ(hub.Join(), nullptr) << "no reader joins a closed hub";
}

TEST(EventHub, DrainWaitsUntilTheTakenEventsAreSentNotOnlyTaken) {
  // The station ends right after the drain: events a reader took but had
  // not yet written would be lost with the process.
  EventHub hub;
  auto reader = hub.Join();
  std::atomic<bool> sent{false};
  std::string text;
  hub.Publish("run_finished;");
  ASSERT_EQ(reader->Next(text, 2000), Take::Events);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a slow write
    sent = true;
    std::string more;
    reader->Next(more, 2000);
  });
  hub.Drain(5000);
  EXPECT_TRUE(sent) << "the drain ended while the last events were still being written";
  hub.Close();
  writer.join();
}

}  // namespace
