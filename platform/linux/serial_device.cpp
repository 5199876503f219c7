#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/port_names.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct SpeedCode {
  uint32_t baud;
  speed_t code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedToCode(uint32_t baud, speed_t& code) {
  for (const SpeedCode& s : kSpeeds) {
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  }
  return false;
}

uint32_t CodeToSpeed(speed_t code) {
  for (const SpeedCode& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

// The terminal's own limit of a blocking read with no byte, in tenths of a
// second, and that limit with room for its timer, which runs in kernel ticks.
constexpr cc_t kReadStretchTenths = 1;
constexpr Millis kReadStretchBound{100 * kReadStretchTenths + 10};

// Milliseconds until deadline, rounded up so that a poll that times out
// wakes at or after it, clamped for poll(); 0 once it is past.
int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// A transparent 8-bit path: no echo, no line editing, no signals, no
// translation of CR/LF, no software flow control (it would swallow the bytes
// 0x11 and 0x13). Hardware flow control and the line format stay as they are.
void MakeRaw(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag |= CREAD | CLOCAL;
  // A blocking read returns what has come once a byte is there, or nothing
  // after kReadStretchTenths. A non-blocking read still tells "no data yet"
  // (EAGAIN, since VTIME is not 0) apart from "hung up" (a read of 0).
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = kReadStretchTenths;
}

bool IsHangUp(short revents) { return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

}  // namespace

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::Fail(int error, const char* what) {
  lastErrno_ = error;
  std::snprintf(lastReason_, sizeof lastReason_, "%s: %s (%s)",
                path_.empty() ? "(no device node)" : path_.c_str(), what, std::strerror(error));
  return false;
}

bool SerialDevice::Open(uint16_t portNumber) {
  const std::string path = PortDevicePath(portNumber);
  if (path.empty()) {
    Close();
    path_.clear();
    char what[64];
    std::snprintf(what, sizeof what, "port number %u has no device node", portNumber);
    return Fail(ENOENT, what);
  }
  return OpenPath(path);
}

bool SerialDevice::OpenPath(const std::string& path) {
  Close();
  path_ = path;
  timeouts_ = Timeouts{};
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(errno, "cannot open");
  fd_ = fd;
  if (!Lock()) {
    Close();  // keeps the reason Lock gave
    return false;
  }
  return true;
}

// The flock holds against every other opener, root included; TIOCEXCL adds
// the terminal's own exclusive mode where the device has one.
bool SerialDevice::Lock() {
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return Fail(error, error == EWOULDBLOCK ? "held by another program" : "cannot lock");
  }
  OpenReader();  // before the exclusive mode, which would refuse it
  if (::ioctl(fd_, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    return Fail(errno, "cannot make exclusive");
  }
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Fail(errno, "not a terminal");
  MakeRaw(t);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(errno, "cannot set raw mode");
  // The reader is only used when the terminal ends its reads as set.
  termios seen{};
  if (readFd_ >= 0 && (::tcgetattr(readFd_, &seen) != 0 || seen.c_cc[VMIN] != 0 ||
                       seen.c_cc[VTIME] != kReadStretchTenths)) {
    CloseReader();
  }
  return true;
}

// A second, blocking description of the same terminal: a read on it sleeps
// in the kernel until bytes come, one system call where a poll and a read
// would be two. Writes stay on the non-blocking one, which their wait limit
// needs. Without it, reads poll first.
void SerialDevice::OpenReader() {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
  // Opened non-blocking, so that the open itself never waits for a carrier.
  readFd_ = ::open(self, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (readFd_ < 0) return;
  const int flags = ::fcntl(readFd_, F_GETFL);
  if (flags < 0 || ::fcntl(readFd_, F_SETFL, flags & ~O_NONBLOCK) != 0) CloseReader();
}

void SerialDevice::CloseReader() {
  if (readFd_ >= 0) ::close(readFd_);
  readFd_ = -1;
}

void SerialDevice::Close() {
  CloseReader();
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);  // ENOTTY on devices without the mode: nothing to undo
  ::close(fd_);            // also drops the flock
  fd_ = -1;
}

bool SerialDevice::GetLineSettings(LineSettings& settings) {
  if (fd_ < 0) return Fail(EBADF, "not open");
  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Fail(errno, "cannot read the line settings");
  settings.baudRate = CodeToSpeed(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: settings.dataBits = 5; break;
    case CS6: settings.dataBits = 6; break;
    case CS7: settings.dataBits = 7; break;
    default: settings.dataBits = 8; break;
  }
  if ((t.c_cflag & PARENB) == 0) {
    settings.parity = 0;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    settings.parity = (t.c_cflag & PARODD) ? 3 : 4;
  } else {
    settings.parity = (t.c_cflag & PARODD) ? 1 : 2;
  }
  settings.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
  return true;
}

bool SerialDevice::SetLineSettings(const LineSettings& settings) {
  if (fd_ < 0) return Fail(EBADF, "not open");
  speed_t code{};
  if (!SpeedToCode(settings.baudRate, code)) return Fail(EINVAL, "speed not supported");
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (settings.dataBits < 5 || settings.dataBits > 8) return Fail(EINVAL, "data bits not supported");
  if (settings.parity > 4) return Fail(EINVAL, "parity not supported");
  if (settings.stopBits != 0 && settings.stopBits != 2) return Fail(EINVAL, "stop bits not supported");

  termios t{};
  if (::tcgetattr(fd_, &t) != 0) return Fail(errno, "cannot read the line settings");
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  t.c_cflag |= kSizes[settings.dataBits - 5];
  static constexpr tcflag_t kParity[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                         PARENB | CMSPAR};
  t.c_cflag |= kParity[settings.parity];
  if (settings.stopBits == 2) t.c_cflag |= CSTOPB;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(errno, "cannot write the line settings");

  // tcsetattr succeeds when any part was taken: everything is read back.
  termios back{};
  if (::tcgetattr(fd_, &back) != 0) return Fail(errno, "cannot read the line settings");
  if (cfgetospeed(&back) != code) return Fail(EINVAL, "the driver did not take the speed");
  constexpr tcflag_t kFormat = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  if ((back.c_cflag & kFormat) != (t.c_cflag & kFormat)) {
    return Fail(EINVAL, "the driver did not take the character format");
  }
  return true;
}

bool SerialDevice::GetTimeouts(Timeouts& timeouts) {
  if (fd_ < 0) return Fail(EBADF, "not open");
  timeouts = timeouts_;
  return true;
}

bool SerialDevice::SetTimeouts(const Timeouts& timeouts) {
  if (fd_ < 0) return Fail(EBADF, "not open");
  timeouts_ = timeouts;
  return true;
}

bool SerialDevice::SetQueueSizes(uint32_t input, uint32_t output) {
  if (fd_ < 0) return Fail(EBADF, "not open");
  if (input > kMaxQueueSize || output > kMaxQueueSize) return Fail(EINVAL, "queue too large");
  return true;
}

// A terminal with room takes the bytes at once: poll is only needed once its
// queue is full.
bool SerialDevice::Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) {
  if (fd_ < 0) return Fail(EBADF, "not open");
  const Clock::time_point start = Clock::now();
  uint32_t sent = 0;
  while (sent < count) {
    const ssize_t n = ::write(fd_, bytes + sent, count - sent);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Fail(errno, "write failed");
    const int left = MillisLeft(start + Millis(waitMs));
    if (left == 0) return Fail(ETIMEDOUT, "write did not complete in time");
    if (Await(POLLOUT, left) < 0) return false;
  }
  return true;
}

// Most replies come well within the terminal's own limit of a blocking read:
// one read on the blocking description takes them. Whatever it leaves
// (nothing yet, part of the reply, a hang-up) goes through the time-outs
// below, which wait for bytes before reading, since a reply is rarely queued
// already and a read that finds nothing costs a system call for no byte.
bool SerialDevice::Read(uint8_t* buffer, uint32_t count, uint32_t& received) {
  received = 0;
  if (fd_ < 0) return Fail(EBADF, "not open");
  const Timeouts t = timeouts_;
  const bool totalLimit = t.readMultiplier != 0 || t.readConstant != 0;
  const Millis totalMs(uint64_t{t.readConstant} + uint64_t{t.readMultiplier} * count);
  const Clock::time_point total = Clock::now() + totalMs;
  Clock::time_point lastByte{};
  if (readFd_ >= 0 && (!totalLimit || totalMs >= kReadStretchBound)) {
    const ssize_t n = ::read(readFd_, buffer, count);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return ReadFailed(errno);
    if (n > 0) {
      received = static_cast<uint32_t>(n);
      lastByte = Clock::now();
    }
  }
  while (received < count) {
    bool limited = totalLimit;
    Clock::time_point deadline = total;
    if (received > 0 && t.readInterval != 0) {
      const Clock::time_point gap = lastByte + Millis(t.readInterval);
      deadline = limited ? std::min(deadline, gap) : gap;
      limited = true;
    }
    // A limit already past still takes what is queued (poll of 0 ms).
    const int ready = Await(POLLIN, limited ? MillisLeft(deadline) : -1);
    if (ready < 0) return false;
    if (ready == 0) {
      if (limited && Clock::now() >= deadline) break;
      continue;  // interrupted: the limits are looked at again
    }
    const ssize_t n = ::read(fd_, buffer + received, count - received);
    if (n > 0) {
      received += static_cast<uint32_t>(n);
      if (received < count) lastByte = Clock::now();
      continue;
    }
    if (n == 0) return Fail(EIO, "the other end hung up");
    if (errno != EINTR && errno != EAGAIN) return ReadFailed(errno);
  }
  return true;
}

// A pseudo-terminal whose other end closed answers reads with EIO.
bool SerialDevice::ReadFailed(int error) {
  return Fail(error, error == EIO ? "the other end hung up" : "read failed");
}

// Waits up to waitMs (-1: without limit) for the events: 1 when they came,
// 0 when the wait ran out or a signal broke it, -1 on a hang-up, which poll
// reports without the events, or on a failed poll.
int SerialDevice::Await(short events, int waitMs) {
  pollfd p{fd_, events, 0};
  const int ready = ::poll(&p, 1, waitMs);
  if (ready < 0 && errno == EINTR) return 0;
  if (ready < 0) {
    Fail(errno, "poll failed");
    return -1;
  }
  if (ready > 0 && (p.revents & events) != 0) return 1;
  if (ready > 0 && IsHangUp(p.revents)) {
    Fail(EIO, "the other end hung up");
    return -1;
  }
  return 0;
}

void SerialDevice::PurgeTransmit() {
  if (fd_ >= 0) ::tcflush(fd_, TCOFLUSH);
}

void SerialDevice::PurgeReceive() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

}  // namespace platform
