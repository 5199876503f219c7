/*
 * Support code for tests that drive a port against a scripted peer: conversion between hex text
 * and bytes, expected frames, one link-test cycle, and the link that owns both ends.
 * PeerLink::Open has to succeed before the port is used, because it starts the peer, enters its
 * terminal in the port table and only then connects.
 */
#include "tests/unit/peer_link.h"

#include <cstdio>
#include <sstream>

namespace unit_test {

Bytes Hex(const std::string& text) {
  Bytes bytes;
  std::istringstream in(text);
  std::string token;
  while (in >> token) bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
  return bytes;
}

Bytes Frame(uint8_t command, const Words& words) {
  Bytes bytes{command};
  for (uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    // Low byte first: 0x2B01 goes out as 01 2B.
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  std::string text;
  char piece[4];
  for (uint8_t byte : bytes) {
    std::snprintf(piece, sizeof piece, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += piece;
  }
  return text;
}

std::string ToHex(const std::vector<Bytes>& frames) {
  std::string text;
  for (const Bytes& frame : frames) text += ToHex(frame) + "\n";
  return text;
}

int LinkTestCycle(CKQ16port& port, uint16_t* echo) {
  const uint16_t control = 0x2B01, pattern = 0x55AA;
  // The chain stops at the first failing transfer, so 1 means that all four succeeded.
  return port.WriteHostRegister(0, &control, 1) && port.WriteHostRegister(3, &pattern, 1) &&
         port.WriteHostRegister(0, &control, 1) && port.ReadHostRegister(3, echo, 1);
}

PeerLink::~PeerLink() {
  // The port lets go of the terminal before its table entry goes; the peer itself is destroyed
  // after this body.
  port.Disconnect();
  if (number != 0) platform::RemovePort(number);
}

::testing::AssertionResult PeerLink::Open() {
  std::string error;
  if (!peer.Start(&error)) return ::testing::AssertionFailure() << error;
  number = platform::AddPort(peer.Path(), UNIT_VID, kVariantFerro.productId);
  if (number == 0) return ::testing::AssertionFailure() << "port table full";
  if (!port.Connect(UnitFerro, 1)) return ::testing::AssertionFailure() << port.GetErrorText();
  return ::testing::AssertionSuccess();
}

size_t DotPane::DotsInText() const {
  size_t count = 0;
  // Stepping by 2 passes the whole piece just found.
  for (size_t at = Text().find(". "); at != std::string::npos; at = Text().find(". ", at + 2)) {
    ++count;
  }
  return count;
}

}  // namespace unit_test
