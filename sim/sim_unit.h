#pragma once
// A simulated converter unit, written from the unit's side of the wire. It
// shares no protocol code with the programmer (unit/), so that one mistake
// cannot pass on both sides. The protocol itself is in unit_model.h.
#include <cstdint>
#include <string>

#include "product/unit_variants.h"

namespace kqsim {

enum class Variant : int32_t { Ferro = UnitFerro, Lumen = UnitLumen };
// The entry of the unit table for a variant.
const UnitVariant& VariantEntry(Variant variant);
// Partial: the image's first half written over an erased flash, as a
// programming cut short leaves it.
enum class FlashStart { Current, Blank, Other, Partial };

// Fault injection; counts are numbered from 1, and 0 means "off".
struct Faults {
  uint32_t noAckAfterFrame = 0;     // frames after the k-th get no reply at all
  uint32_t shortReplyOnRead = 0;    // the k-th read frame is answered one byte short
  uint32_t wrongEchoCycle = 0;      // link-test cycle k reads back a wrong word
  bool readyNever = false;          // the mailbox never sets its ready bit
  uint32_t readyDelayMs = 0;        // the ready bit is set only after N ms
  uint32_t nackOnCommand = 0;       // the k-th mailbox command is refused
  uint32_t closeAfterFrame = 0;     // the line is closed after the k-th frame
                                    // arrived, before its answer leaves
  uint32_t eraseMs = 0;             // a sector erase takes N ms
  // Faults that put a link out of step or garble it: the reply to the k-th
  // frame goes out twice, behind one stray byte, or with one bit flipped.
  uint32_t repeatReplyFrame = 0;
  uint32_t noiseByteFrame = 0;
  uint32_t corruptReplyFrame = 0;
  // With a repeated reply or a stray byte: the unit's first write carries
  // just as many bytes as the reply has, the rest follow in a write of their
  // own this many ms later, as a bridge may hand a reply on in two pieces.
  // The host then has the bytes it asked for before it can see the surplus.
  uint32_t surplusLateMs = 0;
};

struct Options {
  Variant variant = Variant::Ferro;
  FlashStart flash = FlashStart::Current;
  uint16_t build = 13;
  Faults faults;
  std::string statePath;  // keeps flash, memory and registers across runs
  std::string logPath;    // one exchange per line, hex
  bool pace = false;      // bytes move at 230400 bit/s, 10 bits a byte
  bool paceSleeps = false;  // the unit sleeps, not spins, through the line time
  // Each answer starts leaving no sooner than this long after its frame came
  // in whole: the round trip of a USB bridge or a network.
  uint32_t replyLatencyUs = 0;
  bool once = false;      // stop serving when the programmer closes the terminal
};

constexpr uint32_t kFlashWords = 0x30000;

}  // namespace kqsim
