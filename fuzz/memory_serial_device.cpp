#include "memory_serial_device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/serial_device.h"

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

constexpr int kOpenDescriptor = 1000;  // stands for an open node; never used as one
constexpr uint8_t kTimesOut = 0;
constexpr uint8_t kFails = 255;

}  // namespace

namespace fuzzline {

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

// Open(portNumber) is the shared one: it finds the node of the number and
// calls OpenPath here.

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::IsOpen() const { return fd_ >= 0; }

bool SerialDevice::Fail(int error, const char* what) {
  lastErrno_ = error;
  std::snprintf(lastReason_, sizeof lastReason_, "%s: %s", path_.c_str(), what);
  return false;
}

bool SerialDevice::OpenPath(const std::string& path) {
  Close();
  path_ = path;
  timeouts_ = Timeouts{};
  if (path.empty() || !line.openable) return Fail(ENOENT, "no such line");
  fd_ = kOpenDescriptor;
  return true;
}

void SerialDevice::Close() { fd_ = -1; }

bool SerialDevice::GetLineSettings(LineSettings& settings) {
  settings = line.settings;
  return fd_ >= 0;
}

bool SerialDevice::SetLineSettings(const LineSettings& settings) {
  if (fd_ < 0) return false;
  line.settings = settings;
  return true;
}

bool SerialDevice::GetTimeouts(Timeouts& timeouts) {
  timeouts = timeouts_;
  return fd_ >= 0;
}

bool SerialDevice::SetTimeouts(const Timeouts& timeouts) {
  if (fd_ < 0) return false;
  timeouts_ = timeouts;
  return true;
}

bool SerialDevice::SetQueueSizes(uint32_t input, uint32_t output) {
  return fd_ >= 0 && input <= kMaxQueueSize && output <= kMaxQueueSize;
}

bool SerialDevice::Write(const uint8_t* bytes, uint32_t count, uint32_t) {
  if (fd_ < 0) return false;
  if (count > 0 && bytes == nullptr) return false;
  line.written += count;
  return true;
}

bool SerialDevice::Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  received = 0;
  if (fd_ < 0) return false;
  if (line.at >= line.size) return true;
  const uint8_t control = line.script[line.at++];
  if (control == kFails) return Fail(EIO, "the other end hung up");
  if (control == kTimesOut) return true;
  const size_t n = std::min({size_t{control}, size_t{std::max(room, count)}, line.size - line.at});
  std::memcpy(buffer, line.script + line.at, n);
  line.at += n;
  received = static_cast<uint32_t>(n);
  return true;
}

// The far end sends only when read: nothing is ever waiting before that.
bool SerialDevice::InputWaiting(uint32_t, bool& waiting) {
  waiting = false;
  return fd_ >= 0;
}

void SerialDevice::PurgeTransmit() {}
void SerialDevice::PurgeReceive() {}

}  // namespace platform
