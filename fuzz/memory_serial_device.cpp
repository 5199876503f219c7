/*
 * Plays the far end of a serial line from a byte script held in one file-wide state. Each
 * MemoryLine, whatever its path, works on that state, so a port opened again reads on where the
 * last one stopped. Writes are only counted and never influence what the script answers.
 */
#include "memory_serial_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/serial_line.h"

namespace {

struct Line {
  const uint8_t* script = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool openable = true;
  uint64_t written = 0;
  platform::LineSettings settings{230400, 8, 0, 0};
};

Line line;

constexpr uint8_t kTimesOut = 0;
// With 0 and 255 taken, one read delivers at most 254 bytes.
constexpr uint8_t kFails = 255;

}  // namespace

namespace fuzzline {

// Rewinds the script and the write count; openable and the line settings carry over from the
// previous run.
void SetScript(const uint8_t* data, size_t size) {
  line.script = data;
  line.size = size;
  line.at = 0;
  line.written = 0;
}

void SetOpenable(bool openable) { line.openable = openable; }

uint64_t BytesWritten() { return line.written; }

}  // namespace fuzzline

namespace platform {
namespace {

// Every port, whatever its name, is the one in-memory line.
class MemoryLine : public SerialLine {
 public:
  using SerialLine::SerialLine;

  bool Open() override {
    if (Path().empty() || !line.openable) return Fail(ENOENT, "no such line");
    return true;
  }
  bool GetLineSettings(LineSettings& settings) override {
    settings = line.settings;
    return true;
  }
  bool SetLineSettings(const LineSettings& settings) override {
    line.settings = settings;
    return true;
  }
  bool Write(const uint8_t* bytes, uint32_t count, uint32_t) override {
    if (count > 0 && bytes == nullptr) return false;
    line.written += count;
    return true;
  }
  bool Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) override;
  // The far end sends only when read: nothing is ever waiting before that.
  bool InputWaiting(uint32_t, bool& waiting) override {
    waiting = false;
    return true;
  }
  void PurgeTransmit() override {}
  void PurgeReceive() override {}
};

bool MemoryLine::Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  // A time-out counts as success and leaves received as the caller set it.
  if (line.at >= line.size) return true;
  const uint8_t control = line.script[line.at++];
  if (control == kFails) return Fail(EIO, "the other end hung up");
  if (control == kTimesOut) return true;
  // Control byte 5 with 3 script bytes left and room for 64 gives 3.
  const size_t n = std::min({size_t{control}, size_t{std::max(room, count)}, line.size - line.at});
  std::memcpy(buffer, line.script + line.at, n);
  // Steps past the bytes handed over, so the next read takes the byte after them as its control
  // byte.
  line.at += n;
  received = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

std::unique_ptr<SerialLine> MakeSerialLine(const std::string& path) {
  return std::make_unique<MemoryLine>(path);
}

}  // namespace platform
