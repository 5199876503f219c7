#pragma once
// Shared pieces of the engine tests: a fixture that resets the module-wide
// counters, keeps discovery to added ports (so a real unit on this machine is
// never touched), and renders expected logs the way MemoryTextPane::Visible
// shows them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/CUSB_Flash.h"
#include "engine/console_driver.h"
#include "platform/device_registry.h"
#include "platform/text_pane.h"
#include "report/Creport.h"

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

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    creport::caretPosition = 0;
    creport::appendedLength = 0;
    NextStep = 0;
    addedPortsOnly_ = platform::MakeAddedPortsRegistry();
    platform::SetCurrentRegistry(addedPortsOnly_.get());
  }
  void TearDown() override { platform::SetCurrentRegistry(nullptr); }

  // What a window does on a button: "Start" clears the log first.
  void Press(CZELKflash& engine, FlashCommand command) {
    if (command == Start) pane.Clear();
    engine.SetCommand(command);
  }

  // Runs the machine to rest; returns the messages posted meanwhile.
  std::vector<uint32_t> RunToRest(CZELKflash& engine) {
    std::vector<uint32_t> messages;
    EXPECT_TRUE(driver.RunUntilIdle(engine, [&](uint32_t m) { messages.push_back(m); }));
    return messages;
  }

  platform::MemoryTextPane pane;
  ConsoleDriver driver;

 private:
  std::unique_ptr<platform::DeviceRegistry> addedPortsOnly_;
};

}  // namespace enginetest
