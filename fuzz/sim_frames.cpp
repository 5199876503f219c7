// The simulated unit's frame decoder: arbitrary bytes in arbitrary chunks at
// arbitrary times. The first bytes choose its faults; then each chunk is a
// time step in milliseconds (255: the terminal is closed and opened again),
// a length and that many bytes.
#include <cstddef>
#include <cstdint>

#include "sim/unit_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  kqsim::Options options;
  options.flash = kqsim::FlashStart::Blank;
  kqsim::Faults& f = options.faults;
  const uint8_t which = data[0];
  const uint32_t k = data[1] % 64;
  if (which & 0x01) f.repeatReplyFrame = k;
  if (which & 0x02) f.noiseByteFrame = k;
  if (which & 0x04) f.corruptReplyFrame = k;
  if (which & 0x08) f.shortReplyOnRead = k;
  if (which & 0x10) f.nackOnCommand = k % 4;
  if (which & 0x20) f.wrongEchoCycle = k % 4;
  if (which & 0x40) f.closeAfterFrame = k;
  if (which & 0x80) f.noAckAfterFrame = k;
  f.readyDelayMs = data[2] & 0x0F;
  kqsim::UnitModel model(options);
  model.SetLogging(data[2] & 0x10);
  kqsim::Output out;
  uint64_t now = 1000;
  size_t at = 3;
  while (at + 2 <= size) {
    const uint8_t step = data[at++];
    size_t length = data[at++];
    if (length > size - at) length = size - at;
    out.Clear();
    if (step == 255) {
      model.LineReset();
    } else {
      now += step;
      model.Tick(now, &out);
    }
    model.Receive(data + at, length, now, &out);
    at += length;
  }
  return 0;
}
