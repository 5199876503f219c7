/*
 * Forwards serial operations to the line that MakeSerialLine picks for the port's name, and keeps
 * the reason of the last failure. line_ is null while no port is open: the operations that return
 * a result then fail with EBADF, and the purges do nothing. An error inside the line is copied
 * into the device by Kept.
 */
#include "platform/serial_device.h"

#include <cerrno>
#include <cstdio>

#include "platform/port_names.h"
#include "platform/serial_line.h"

namespace platform {

bool SerialLine::Fail(int error, const char* what) {
  lastErrno_ = error;
  std::snprintf(lastReason_, sizeof lastReason_, "%s: %s",
                path_.empty() ? "(no device node)" : path_.c_str(), what);
  return false;
}

// Parity and stopBits are codes, not counts: stopBits 1 means one and a half, 2 means two.
bool SerialLine::InRange(const LineSettings& settings) {
  if (settings.baudRate == 0) return Fail(EINVAL, "speed not supported");
  if (settings.dataBits < 5 || settings.dataBits > 8) return Fail(EINVAL, "data bits not supported");
  if (settings.parity > 4) return Fail(EINVAL, "parity not supported");
  if (settings.stopBits > 2) return Fail(EINVAL, "stop bits not supported");
  return true;
}

bool SerialLine::SetQueueSizes(uint32_t input, uint32_t output) {
  if (input > SerialDevice::kMaxQueueSize || output > SerialDevice::kMaxQueueSize) {
    return Fail(EINVAL, "queue too large");
  }
  return true;
}

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::IsOpen() const { return line_ != nullptr; }

bool SerialDevice::Fail(int error, const char* what) {
  lastErrno_ = error;
  std::snprintf(lastReason_, sizeof lastReason_, "%s: %s",
                path_.empty() ? "(no device node)" : path_.c_str(), what);
  return false;
}

// The copy lets the reason outlive the line. A success leaves the older reason standing, so
// LastErrno tells something only after a failure.
bool SerialDevice::Kept(bool ok) {
  if (!ok) {
    lastErrno_ = line_->LastErrno();
    std::snprintf(lastReason_, sizeof lastReason_, "%s", line_->LastReason());
  }
  return ok;
}

bool SerialDevice::Open(uint16_t portNumber) {
  const std::string path = PortDevicePath(portNumber);
  if (path.empty()) {
    Close();
    // With the path cleared, port 0 gives "(no device node): port number 0 has no device node"
    // instead of naming the former port.
    path_.clear();
    char what[64];
    std::snprintf(what, sizeof what, "port number %u has no device node", portNumber);
    return Fail(ENOENT, what);
  }
  return OpenPath(path);
}

bool SerialDevice::OpenPath(const std::string& path) {
  // The former port goes first, even if the new one then fails to open: a node is held
  // exclusively, so reopening the same one would otherwise be refused.
  Close();
  path_ = path;
  std::unique_ptr<SerialLine> line = MakeSerialLine(path);
  if (line == nullptr) return Fail(ENOMEM, "cannot set up the line");
  line_ = std::move(line);
  // Kept reads line_, so it must run before the reset below.
  if (Kept(line_->Open())) return true;
  line_.reset();  // the line let go of whatever it had taken
  return false;
}

void SerialDevice::Close() { line_.reset(); }

const Timeouts& SerialDevice::CurrentTimeouts() const {
  // While a port is open the reference points into the line and ends with Close; otherwise it
  // names a lasting set of zeros.
  static const Timeouts kNone;
  return line_ ? line_->CurrentTimeouts() : kNone;
}

bool SerialDevice::GetLineSettings(LineSettings& settings) {
  if (!line_) return Fail(EBADF, "not open");
  return Kept(line_->GetLineSettings(settings));
}

bool SerialDevice::SetLineSettings(const LineSettings& settings) {
  if (!line_) return Fail(EBADF, "not open");
  return Kept(line_->SetLineSettings(settings));
}

bool SerialDevice::GetTimeouts(Timeouts& timeouts) {
  if (!line_) return Fail(EBADF, "not open");
  return Kept(line_->GetTimeouts(timeouts));
}

bool SerialDevice::SetTimeouts(const Timeouts& timeouts) {
  if (!line_) return Fail(EBADF, "not open");
  return Kept(line_->SetTimeouts(timeouts));
}

bool SerialDevice::SetQueueSizes(uint32_t input, uint32_t output) {
  if (!line_) return Fail(EBADF, "not open");
  return Kept(line_->SetQueueSizes(input, output));
}

bool SerialDevice::Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) {
  if (!line_) return Fail(EBADF, "not open");
  return Kept(line_->Write(bytes, count, waitMs));
}

bool SerialDevice::Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  received = 0;
  if (!line_) return Fail(EBADF, "not open");
  // The line is told at least count as its room, so buffer must hold count bytes even when room is
  // smaller.
  return Kept(line_->Read(buffer, count, room < count ? count : room, received));
}

bool SerialDevice::InputWaiting(uint32_t waitMs, bool& waiting) {
  waiting = false;
  if (!line_) return Fail(EBADF, "not open");
  return Kept(line_->InputWaiting(waitMs, waiting));
}

void SerialDevice::PurgeTransmit() {
  if (line_) line_->PurgeTransmit();
}

void SerialDevice::PurgeReceive() {
  if (line_) line_->PurgeReceive();
}

}  // namespace platform
