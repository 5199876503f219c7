#include "serial/Ccomport.h"

#include <cerrno>
#include <cstdio>

#include "report/Creport.h"

namespace {

// The module's fixed messages; errorText points into this table.
const char* const kMessages[] = {
    "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?) ",
    "*** Error (SER) *** : Unable to initialize COM Port ",
    "*** Error (SER) *** : No Serial Port specified ",
    "*** Error (SER) *** : Unable to access CommState ",
    "*** Error (SER) *** : Unable to access CommTimeout ",
    "*** Error (SER) *** : Unable to set COM buffer size (too large !?!) ",
    "*** Error (SER) *** : Error during data transmission ",
    "*** Error (SER) *** : Error during data reception ",
    "*** Error (SER) *** : TIMEOUT during data reception ",
};

// Wait limit of a write, in milliseconds x bit/s per byte: far above the
// line time, so that only a stalled line runs into it.
constexpr uint64_t kWaitLimitFactor = 4800000;

// "No device" and "held" are what the fixed text already says; any other
// reason (no permission, not a terminal) is named in the trace.
bool ReasonWorthTracing(int error) {
  return error != ENOENT && error != ENODEV && error != ENXIO && error != EWOULDBLOCK &&
         error != EBUSY;
}

}  // namespace

const char* CCOMport::MessageText(Message message) { return kMessages[message]; }

CCOMport::CCOMport()
    : errorText(""),
      portNumber(3),
      baudRate(230400),
      dataBits(8),
      stopBits(0),
      parity(0),
      bufferSize(2048),
      timeout(200) {}

CCOMport::~CCOMport() { Close(); }

int CCOMport::Open(uint16_t number) {
  Close();
  try {
    if (!device.Open(number)) return FailOpen(kOpenFailed);
    portNumber = number;
    // A line that will not take its settings (a network port whose server
    // refuses the rate) fails the open with the system's reason kept.
    if (!ApplyCommState()) return FailOpen(kCommState);
    if (!ApplyTimeouts() || !ApplyBufferSize()) return 0;
    return 1;
  } catch (...) {
    errorText = kMessages[kInitFailed];
    Close();
    return 0;
  }
}

int CCOMport::FailOpen(Message message) {
  openErrno = device.LastErrno();
  std::snprintf(openReason, sizeof openReason, "%s", device.LastReason());
  openPath = device.Path();
  if (ReasonWorthTracing(openErrno)) DebugTrace("[SER]  %s", openReason);
  return FailWith(kMessages[message]);
}

int CCOMport::Close() {
  device.Close();
  portNumber = 0;
  return 1;
}

void CCOMport::Purge() {
  device.PurgeTransmit();
  device.PurgeReceive();
}

int CCOMport::Write(const uint8_t* bytes, uint32_t count) {
  if (!device.IsOpen()) return FailWith(kMessages[kNoPort]);
  if (count == 0) return 1;
  // A rate of 0 would divide by zero; nothing is sent at a rate the line cannot have.
  if (baudRate == 0) return FailWith(kMessages[kTransmission]);
  if (!device.Write(bytes, count, WriteWaitLimit(count))) {
    device.PurgeTransmit();
    return FailWith(kMessages[kTransmission]);
  }
  return 1;
}

uint32_t CCOMport::WriteWaitLimit(uint32_t count) const {
  if (baudRate == 0) return 0;
  // Formed in 64 bits: 1000 bytes x 4800000 does not fit in 32.
  const uint64_t waitMs = uint64_t{count} * kWaitLimitFactor / baudRate;
  return waitMs > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(waitMs);
}

int CCOMport::Read(uint8_t* buffer, uint32_t& count) { return Read(buffer, count, 0); }

int CCOMport::Read(uint8_t* buffer, uint32_t& count, uint32_t room) {
  if (!device.IsOpen()) return FailWith(kMessages[kNoPort]);
  if (count == 0) return FailWith(kMessages[kReception]);
  if (count > bufferSize) count = bufferSize;
  if (room < count) room = count;  // no room past the count
  uint32_t received = 0;
  if (!device.Read(buffer, count, room, received)) {
    DebugTrace("[SER]  %s", device.LastReason());  // hung up, or what the system said
    device.PurgeReceive();
    return FailWith(kMessages[kReception]);
  }
  if (received == 0) {
    device.PurgeReceive();
    return FailWith(kMessages[kReceptionTimeout]);
  }
  count = received;
  buffer[received] = 0;
  return 1;
}

int CCOMport::InputWaiting(uint32_t waitMs, bool& waiting) {
  waiting = false;
  if (!device.IsOpen()) return FailWith(kMessages[kNoPort]);
  if (!device.InputWaiting(waitMs, waiting)) {
    DebugTrace("[SER]  %s", device.LastReason());
    return FailWith(kMessages[kReception]);
  }
  return 1;
}

int CCOMport::ApplyCommState() {
  if (!device.IsOpen()) return FailWith(kMessages[kNoPort]);
  platform::LineSettings line;
  if (!device.GetLineSettings(line)) return FailWith(kMessages[kCommState]);
  line.baudRate = baudRate;
  line.dataBits = static_cast<uint8_t>(dataBits);
  line.parity = static_cast<uint8_t>(parity);
  line.stopBits = static_cast<uint8_t>(stopBits);
  if (!device.SetLineSettings(line)) return FailWith(kMessages[kCommState]);
  return 1;
}

int CCOMport::ApplyTimeouts() {
  if (!device.IsOpen()) return FailWith(kMessages[kNoPort]);
  platform::Timeouts times;
  if (!device.GetTimeouts(times)) return FailWith(kMessages[kCommTimeout]);
  const platform::Timeouts reads = ReadTimeouts(timeout);
  times.readInterval = reads.readInterval;
  times.readMultiplier = reads.readMultiplier;
  times.readConstant = reads.readConstant;
  if (!device.SetTimeouts(times)) return FailWith(kMessages[kCommTimeout]);
  return 1;
}

platform::Timeouts CCOMport::ReadTimeouts(uint32_t baseMs) {
  platform::Timeouts times;
  times.readInterval = baseMs / 10 + 1;
  times.readMultiplier = baseMs / 10 + 1;
  times.readConstant = baseMs;
  return times;
}

uint64_t CCOMport::ReadLimitMs(uint32_t count) const {
  const platform::Timeouts reads = ReadTimeouts(timeout);
  return reads.readConstant + uint64_t{count} * reads.readMultiplier;
}

int CCOMport::ApplyBufferSize() {
  if (!device.IsOpen()) return FailWith(kMessages[kNoPort]);
  if (!device.SetQueueSizes(bufferSize, bufferSize)) return FailWith(kMessages[kBufferSize]);
  return 1;
}

int CCOMport::SetBaudRate(uint32_t baud) {
  baudRate = baud;
  return ApplyCommState();
}

int CCOMport::SetTimeout(uint32_t ms) {
  timeout = ms;
  return ApplyTimeouts();
}
