#pragma once
// A CKQ16port connected to a scripted peer through the port discovery, the
// way the engine connects to a unit, plus helpers to write expected frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/port_names.h"
#include "platform/text_pane.h"
#include "product/unit_variants.h"
#include "report/Creport.h"
#include "tests/unit/scripted_peer.h"
#include "unit/Ckq16port.h"

namespace unit_test {

// "D8 03 60" -> {0xD8, 0x03, 0x60}
Bytes Hex(const std::string& text);
// A frame of a command byte and words, low byte first.
Bytes Frame(uint8_t command, const Words& words);
std::string ToHex(const Bytes& bytes);
std::string ToHex(const std::vector<Bytes>& frames);

// One cycle of the unit check's link test: 0x2B01 into register 0, 0x55AA
// into register 3, 0x2B01 again, then register 3 read back into echo.
int LinkTestCycle(CKQ16port& port, uint16_t* echo);

struct PeerLink {
  explicit PeerLink(Script script = Script()) : peer(std::move(script)) {}
  ~PeerLink();

  // Starts the peer, enters its terminal as variant A's bridge and connects.
  ::testing::AssertionResult Open();

  ScriptedPeer peer;
  CKQ16port port;
  uint16_t number = 0;
};

// A log pane that notes, for every progress dot, how many mailbox requests
// the peer had seen when it was printed.
class DotPane : public platform::MemoryTextPane {
 public:
  explicit DotPane(const ScriptedPeer* peer) : peer_(peer) {}
  void ReplaceSelection(const char* text) override {
    if (std::strcmp(text, ". ") == 0) dotsAfter.push_back(peer_ ? peer_->RequestCount() : 0);
    MemoryTextPane::ReplaceSelection(text);
  }
  // The ". " pieces in the text itself.
  size_t DotsInText() const;

  std::vector<uint32_t> dotsAfter;

 private:
  const ScriptedPeer* peer_;
};

}  // namespace unit_test
