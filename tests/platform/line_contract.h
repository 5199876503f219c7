#pragma once
// What the serial line contract runs on: a line of one kind (a terminal, a
// network port, a COM port), opened through SerialDevice as the programmer
// opens it, and its far end, played by the test where the unit would be.
// Each system lists the kinds it has (LineKinds, one file per system).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace contract {

using Bytes = std::vector<uint8_t>;

// The far end of a line.
class Peer {
 public:
  virtual ~Peer() = default;
  // Every byte to the device; false when it could not.
  virtual bool Send(const Bytes& bytes) = 0;
  // What the device sent, until count bytes came or timeoutMs passed.
  virtual Bytes Receive(size_t count, int timeoutMs) = 0;
  // The far end goes away: the unit's side of a terminal closes, the
  // server stops. Safe to call from another thread than the device's.
  virtual void Vanish() = 0;
};

// One line set up for a test, with whatever serves it, until destroyed.
class Line {
 public:
  virtual ~Line() = default;
  // The name SerialDevice::OpenPath takes.
  virtual const std::string& Name() const = 0;
  virtual Peer& FarEnd() = 0;
};

struct LineKind {
  const char* name;  // a word, for the test's name
  // A fresh line; null with the reason when it cannot be had.
  std::unique_ptr<Line> (*make)(std::string& why);
  // A line this machine may lack (skipped, not failed, without it).
  bool optional;
  // Another opener while the line is held: the errno and words of the
  // reason; 0 where this machine lets a second opener in (Wine's COM ports).
  int inUseErrno;
  const char* inUseWords;
  // A read once the far end vanished: the errno and words of the reason.
  int vanishedErrno;
  const char* vanishedWords;
};

// The kinds of line this system has.
const std::vector<LineKind>& LineKinds();

}  // namespace contract
