#pragma once
// Shared pieces of the engine tests: a fixture that begins from a fresh
// engine state (tests/support/fresh_engine_state.h), and expected logs
// rendered the way MemoryTextPane::Visible shows them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/CUSB_Flash.h"
#include "platform/text_pane.h"
#include "platform/window_messages.h"
#include "tests/support/fresh_engine_state.h"

namespace enginetest {

inline const std::string kOk = "OK    ";
inline const std::string kError = "ERROR ";

inline std::string Dots(int count) {
  std::string dots;
  for (int i = 0; i < count; ++i) dots += ". ";
  return dots;
}

// Each line followed by its visible line end, as Visible() renders the pane.
inline std::string Log(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\xE2\x8F\x8E\n";
  return out;
}

// An engine built with these finds no memory for its link.
inline EngineAllocations WithoutLink() {
  EngineAllocations allocations;
  allocations.link = [] { return std::unique_ptr<CKQ16port>(); };
  return allocations;
}

// Drives the engine as a window's idle loop does, keeping the messages it
// posts, in order, for the test to read.
class RecordingDriver {
 public:
  platform::WindowHandle Handle() { return &queue_; }
  // Calls engine.OnIdle until it rests in Idle; the messages posted meanwhile.
  std::vector<uint32_t> RunToRest(CZELKflash& engine) {
    std::vector<uint32_t> messages;
    platform::PostedMessage posted{};
    for (bool done = false; !done;) {
      done = true;
      engine.OnIdle(nullptr, done);
      while (queue_.Take(posted)) messages.push_back(posted.message);
    }
    return messages;
  }

 private:
  platform::MessageQueue queue_;
};

class EngineFixture : public ::testing::Test {
 protected:

  // What a window does on a button: "Start" clears the log first.
  void Press(CZELKflash& engine, FlashCommand command) {
    if (command == Start) pane.Clear();
    engine.SetCommand(command);
  }

  // Runs the machine to rest; returns the messages posted meanwhile.
  std::vector<uint32_t> RunToRest(CZELKflash& engine) { return driver.RunToRest(engine); }

  // First: made before the rest, gone after it.
  kqtest::FreshEngineState fresh;
  platform::MemoryTextPane pane;
  RecordingDriver driver;
};

}  // namespace enginetest
