// The serial device on a Windows COM port: CreateFile for overlapped I/O,
// the comm state (DCB), COMMTIMEOUTS, SetupComm and PurgeComm. The driver
// completes reads through the time-outs; this file only waits for it.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/serial_device.h"

namespace platform {

struct ComTransfer {
  OVERLAPPED block{};  // its hEvent: manual reset, created non-signalled
};

namespace {

// How long past its own total limit a read may take before it is called
// off: a driver that does not keep its time-outs must not hold the program.
constexpr DWORD kReadGraceMs = 1000;

// The nearest errno value of a system error code, so that callers can tell
// "no such port" and "held" apart on both systems.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return ENOENT;
    // A COM port held by another program answers "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return EBUSY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      return ETIMEDOUT;
    default:
      return EIO;
  }
}

// "COM7", "com12": a port name to be opened in the device namespace.
bool IsComName(const std::string& path) {
  if (path.size() < 4 || path.size() > 8) return false;
  for (size_t i = 0; i < 3; ++i) {
    if ((path[i] & 0xDF) != "COM"[i]) return false;
  }
  for (size_t i = 3; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
  }
  return true;
}

// A transparent 8-bit path: no XON/XOFF (it would swallow the bytes 0x11
// and 0x13), no dropped zero bytes, no replaced bytes, no transfers that stop
// after a line error until it is cleared. Hardware flow control and the line
// format stay as the driver has them.
void MakeRaw(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fAbortOnError = FALSE;
}

bool CreateTransfer(ComTransfer*& transfer) {
  transfer = new (std::nothrow) ComTransfer;
  if (transfer == nullptr) return false;
  transfer->block.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return transfer->block.hEvent != nullptr;
}

void DestroyTransfer(ComTransfer*& transfer) {
  if (transfer == nullptr) return;
  if (transfer->block.hEvent != nullptr) CloseHandle(transfer->block.hEvent);
  delete transfer;
  transfer = nullptr;
}

}  // namespace

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::IsOpen() const { return handle_ != nullptr; }

bool SerialDevice::Fail(int error, const char* what) {
  lastErrno_ = error;
  std::snprintf(lastReason_, sizeof lastReason_, "%s: %s",
                path_.empty() ? "(no device node)" : path_.c_str(), what);
  return false;
}

bool SerialDevice::FailSystem(unsigned long code, const char* what) {
  char text[96] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  size_t end = 0;
  while (text[end] != '\0' && text[end] != '\r' && text[end] != '\n') ++end;
  text[end] = '\0';
  char described[160];
  std::snprintf(described, sizeof described, "%s (error %lu%s%s)", what, code, end ? ": " : "",
                text);
  return Fail(ErrnoOf(code), described);
}

bool SerialDevice::OpenPath(const std::string& path) {
  Close();
  path_ = path;
  timeouts_ = Timeouts{};
  const std::string name = IsComName(path) ? "\\\\.\\" + path : path;
  // No sharing: the driver refuses any second opener while this one holds it.
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailSystem(GetLastError(), "cannot open");
  handle_ = handle;
  if (!CreateTransfer(reading_) || !CreateTransfer(writing_)) {
    const DWORD code = GetLastError();
    Close();
    return FailSystem(code != 0 ? code : ERROR_NOT_ENOUGH_MEMORY, "cannot set up transfers");
  }
  DCB dcb;
  if (!ReadCommState(&dcb)) {
    Close();  // keeps the reason
    return false;
  }
  MakeRaw(dcb);
  if (!SetCommState(handle, &dcb)) {
    const DWORD code = GetLastError();
    Close();
    return FailSystem(code, "cannot set raw mode");
  }
  return true;
}

void SerialDevice::Close() {
  DestroyTransfer(reading_);
  DestroyTransfer(writing_);
  if (handle_ == nullptr) return;
  CloseHandle(handle_);
  handle_ = nullptr;
}

bool SerialDevice::ReadCommState(void* state) {
  if (handle_ == nullptr) return Fail(EBADF, "not open");
  DCB& dcb = *static_cast<DCB*>(state);
  dcb = DCB{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle_, &dcb)) return FailSystem(GetLastError(), "cannot read the comm state");
  return true;
}

bool SerialDevice::GetLineSettings(LineSettings& settings) {
  DCB dcb;
  if (!ReadCommState(&dcb)) return false;
  settings.baudRate = dcb.BaudRate;
  settings.dataBits = dcb.ByteSize;
  settings.parity = dcb.Parity;
  settings.stopBits = dcb.StopBits;
  return true;
}

bool SerialDevice::SetLineSettings(const LineSettings& settings) {
  DCB dcb;
  if (!ReadCommState(&dcb)) return false;
  dcb.BaudRate = settings.baudRate;
  dcb.ByteSize = settings.dataBits;
  dcb.Parity = settings.parity;
  dcb.StopBits = settings.stopBits;
  if (!SetCommState(handle_, &dcb)) return FailSystem(GetLastError(), "cannot write the comm state");

  // A driver may keep the nearest rate it has: everything is read back.
  LineSettings back;
  if (!GetLineSettings(back)) return false;
  if (back.baudRate != settings.baudRate) return Fail(EINVAL, "the driver did not take the speed");
  if (back.dataBits != settings.dataBits || back.parity != settings.parity ||
      back.stopBits != settings.stopBits) {
    return Fail(EINVAL, "the driver did not take the character format");
  }
  return true;
}

bool SerialDevice::GetTimeouts(Timeouts& timeouts) {
  if (handle_ == nullptr) return Fail(EBADF, "not open");
  COMMTIMEOUTS times{};
  if (!GetCommTimeouts(handle_, &times)) return FailSystem(GetLastError(), "cannot read the time-outs");
  timeouts.readInterval = times.ReadIntervalTimeout;
  timeouts.readMultiplier = times.ReadTotalTimeoutMultiplier;
  timeouts.readConstant = times.ReadTotalTimeoutConstant;
  timeouts.writeMultiplier = times.WriteTotalTimeoutMultiplier;
  timeouts.writeConstant = times.WriteTotalTimeoutConstant;
  timeouts_ = timeouts;
  return true;
}

bool SerialDevice::SetTimeouts(const Timeouts& timeouts) {
  if (handle_ == nullptr) return Fail(EBADF, "not open");
  COMMTIMEOUTS times{};
  times.ReadIntervalTimeout = timeouts.readInterval;
  times.ReadTotalTimeoutMultiplier = timeouts.readMultiplier;
  times.ReadTotalTimeoutConstant = timeouts.readConstant;
  times.WriteTotalTimeoutMultiplier = timeouts.writeMultiplier;
  times.WriteTotalTimeoutConstant = timeouts.writeConstant;
  if (!SetCommTimeouts(handle_, &times)) return FailSystem(GetLastError(), "cannot write the time-outs");
  timeouts_ = timeouts;
  return true;
}

bool SerialDevice::SetQueueSizes(uint32_t input, uint32_t output) {
  if (handle_ == nullptr) return Fail(EBADF, "not open");
  if (!SetupComm(handle_, input, output)) return FailSystem(GetLastError(), "queue sizes refused");
  return true;
}

// Waits up to waitMs for a started transfer. One that is not done by then is
// called off and waited for, so that the caller's buffer and the block are
// free again whatever happens; done is what it moved meanwhile. False with
// ETIMEDOUT when it had to be called off, or with the system's error.
bool SerialDevice::Finish(void* event, void* overlapped, unsigned long waitMs,
                          unsigned long& done) {
  OVERLAPPED* block = static_cast<OVERLAPPED*>(overlapped);
  DWORD moved = 0;
  if (WaitForSingleObject(event, waitMs) == WAIT_TIMEOUT) {
    CancelIoEx(handle_, block);
    GetOverlappedResult(handle_, block, &moved, TRUE);
    done = moved;
    return Fail(ETIMEDOUT, "the driver did not complete the transfer in time");
  }
  if (!GetOverlappedResult(handle_, block, &moved, FALSE)) {
    const DWORD code = GetLastError();
    done = moved;
    return FailSystem(code, "transfer failed");
  }
  done = moved;
  return true;
}

bool SerialDevice::Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) {
  if (handle_ == nullptr) return Fail(EBADF, "not open");
  if (count == 0) return true;
  OVERLAPPED* block = &writing_->block;
  if (!WriteFile(handle_, bytes, count, nullptr, block) && GetLastError() != ERROR_IO_PENDING) {
    return FailSystem(GetLastError(), "write failed");
  }
  unsigned long written = 0;
  if (!Finish(block->hEvent, block, waitMs, written)) return false;
  // Write time-outs of the driver can end a write early: that is no success.
  if (written != count) return Fail(EIO, "write did not complete");
  return true;
}

bool SerialDevice::Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  received = 0;
  if (handle_ == nullptr) return Fail(EBADF, "not open");
  if (count == 0) return true;
  if (!DriverRead(buffer, count, received)) return false;
  if (received >= count && room <= count) return true;
  // The driver ends a read at its count, and a busy system can let the
  // time-outs strike while bytes sit queued: what is queued now comes along,
  // as much as there is room for.
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle_, &errors, &status) || status.cbInQue == 0) return true;
  const uint32_t space = (room > count ? room : count) - received;
  const uint32_t more = status.cbInQue < space ? status.cbInQue : space;
  uint32_t queued = 0;
  if (!DriverRead(buffer + received, more, queued)) return false;
  received += queued;
  return true;
}

// One read of count bytes, which the driver ends through the time-outs.
bool SerialDevice::DriverRead(uint8_t* buffer, uint32_t count, uint32_t& received) {
  OVERLAPPED* block = &reading_->block;
  if (!ReadFile(handle_, buffer, count, nullptr, block) && GetLastError() != ERROR_IO_PENDING) {
    return FailSystem(GetLastError(), "read failed");
  }
  // With no total limit the driver waits for bytes as long as it takes, and
  // so does this.
  const uint64_t total = uint64_t{timeouts_.readConstant} + uint64_t{timeouts_.readMultiplier} * count;
  const bool limited = timeouts_.readConstant != 0 || timeouts_.readMultiplier != 0;
  const DWORD waitMs = !limited || total + kReadGraceMs >= INFINITE
                           ? INFINITE
                           : static_cast<DWORD>(total + kReadGraceMs);
  unsigned long got = 0;
  const bool finished = Finish(block->hEvent, block, waitMs, got);
  received = static_cast<uint32_t>(got);
  // A read ended by its time-outs is no failure, whether the driver tells it
  // as success with fewer bytes or as a time-out status (Wine does); nor is
  // one that had to be called off.
  return finished || lastErrno_ == ETIMEDOUT;
}

// The driver's queue is looked at every millisecond until the wait is over.
bool SerialDevice::InputWaiting(uint32_t waitMs, bool& waiting) {
  waiting = false;
  if (handle_ == nullptr) return Fail(EBADF, "not open");
  const ULONGLONG end = GetTickCount64() + waitMs;
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(handle_, &errors, &status)) {
      return FailSystem(GetLastError(), "cannot read the port's status");
    }
    waiting = status.cbInQue > 0;
    if (waiting || GetTickCount64() >= end) return true;
    Sleep(1);
  }
}

void SerialDevice::PurgeTransmit() {
  if (handle_ != nullptr) PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
}

void SerialDevice::PurgeReceive() {
  if (handle_ != nullptr) PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
}

// A COM port has no exclusive mode that outlives its handle: the exit
// closes the handles, and the port is free.
void ReleaseHeldDevicesForExit() {}

}  // namespace platform
