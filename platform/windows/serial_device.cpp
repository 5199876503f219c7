// The serial device on a Windows COM port: CreateFile for overlapped I/O,
// the comm state (DCB), COMMTIMEOUTS, SetupComm and PurgeComm. The driver
// completes reads through the time-outs; this file only waits for it.
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "platform/serial_line.h"

namespace platform {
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

// One OVERLAPPED block with its manual-reset event, created non-signalled.
struct ComTransfer {
  ComTransfer() { block.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  ~ComTransfer() {
    if (block.hEvent != nullptr) CloseHandle(block.hEvent);
  }
  ComTransfer(const ComTransfer&) = delete;
  ComTransfer& operator=(const ComTransfer&) = delete;

  OVERLAPPED block{};
};

// A COM port opened for overlapped I/O, one transfer block per direction.
class ComPortLine : public SerialLine {
 public:
  using SerialLine::SerialLine;
  ~ComPortLine() override;

  bool Open() override;
  bool GetLineSettings(LineSettings& settings) override;
  bool SetLineSettings(const LineSettings& settings) override;
  bool GetTimeouts(Timeouts& timeouts) override;
  bool SetTimeouts(const Timeouts& timeouts) override;
  bool SetQueueSizes(uint32_t input, uint32_t output) override;
  bool Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) override;
  bool Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) override;
  bool InputWaiting(uint32_t waitMs, bool& waiting) override;
  void PurgeTransmit() override { PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR); }
  void PurgeReceive() override { PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR); }

 private:
  bool FailSystem(DWORD code, const char* what);
  bool Finish(OVERLAPPED* block, DWORD waitMs, DWORD& done);
  bool DriverRead(uint8_t* buffer, uint32_t count, uint32_t& received);
  bool ReadCommState(DCB& dcb);

  HANDLE handle_ = nullptr;  // the port; null until it opened
  ComTransfer reading_;
  ComTransfer writing_;
};

}  // namespace

ComPortLine::~ComPortLine() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

bool ComPortLine::FailSystem(DWORD code, const char* what) {
  char text[96] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  size_t end = 0;
  while (text[end] != '\0' && text[end] != '\r' && text[end] != '\n') ++end;
  text[end] = '\0';
  char described[128];
  std::snprintf(described, sizeof described, "%s (error %lu%s%s)", what, code, end ? ": " : "",
                text);
  return Fail(ErrnoOf(code), described);
}

bool ComPortLine::Open() {
  const std::string name = IsComName(Path()) ? "\\\\.\\" + Path() : Path();
  // No sharing: the driver refuses any second opener while this one holds it.
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailSystem(GetLastError(), "cannot open");
  handle_ = handle;  // closed by the destructor whatever follows
  if (reading_.block.hEvent == nullptr || writing_.block.hEvent == nullptr) {
    return FailSystem(ERROR_NOT_ENOUGH_MEMORY, "cannot set up transfers");
  }
  DCB dcb;
  if (!ReadCommState(dcb)) return false;
  MakeRaw(dcb);
  if (!SetCommState(handle, &dcb)) return FailSystem(GetLastError(), "cannot set raw mode");
  return true;
}

bool ComPortLine::ReadCommState(DCB& dcb) {
  dcb = DCB{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle_, &dcb)) return FailSystem(GetLastError(), "cannot read the comm state");
  return true;
}

bool ComPortLine::GetLineSettings(LineSettings& settings) {
  DCB dcb;
  if (!ReadCommState(dcb)) return false;
  settings.baudRate = dcb.BaudRate;
  settings.dataBits = dcb.ByteSize;
  settings.parity = dcb.Parity;
  settings.stopBits = dcb.StopBits;
  return true;
}

bool ComPortLine::SetLineSettings(const LineSettings& settings) {
  // Refused as every line refuses them, whatever a driver would say.
  if (!InRange(settings)) return false;
  DCB dcb;
  if (!ReadCommState(dcb)) return false;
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

bool ComPortLine::GetTimeouts(Timeouts& timeouts) {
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

bool ComPortLine::SetTimeouts(const Timeouts& timeouts) {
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

bool ComPortLine::SetQueueSizes(uint32_t input, uint32_t output) {
  if (!SetupComm(handle_, input, output)) return FailSystem(GetLastError(), "queue sizes refused");
  return true;
}

// Waits up to waitMs for a started transfer. One that is not done by then is
// called off and waited for, so that the caller's buffer and the block are
// free again whatever happens; done is what it moved meanwhile. False with
// ETIMEDOUT when it had to be called off, or with the system's error.
bool ComPortLine::Finish(OVERLAPPED* block, DWORD waitMs, DWORD& done) {
  DWORD moved = 0;
  if (WaitForSingleObject(block->hEvent, waitMs) == WAIT_TIMEOUT) {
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

bool ComPortLine::Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) {
  if (count == 0) return true;
  OVERLAPPED* block = &writing_.block;
  if (!WriteFile(handle_, bytes, count, nullptr, block) && GetLastError() != ERROR_IO_PENDING) {
    return FailSystem(GetLastError(), "write failed");
  }
  DWORD written = 0;
  if (!Finish(block, waitMs, written)) return false;
  // Write time-outs of the driver can end a write early: that is no success.
  if (written != count) return Fail(EIO, "write did not complete");
  return true;
}

bool ComPortLine::Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  received = 0;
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
bool ComPortLine::DriverRead(uint8_t* buffer, uint32_t count, uint32_t& received) {
  OVERLAPPED* block = &reading_.block;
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
  DWORD got = 0;
  const bool finished = Finish(block, waitMs, got);
  received = static_cast<uint32_t>(got);
  // A read ended by its time-outs is no failure, whether the driver tells it
  // as success with fewer bytes or as a time-out status (Wine does); nor is
  // one that had to be called off.
  return finished || LastErrno() == ETIMEDOUT;
}

// The driver's queue is looked at every millisecond until the wait is over.
bool ComPortLine::InputWaiting(uint32_t waitMs, bool& waiting) {
  waiting = false;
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

std::unique_ptr<SerialLine> MakeLocalLine(const std::string& path) {
  return std::make_unique<ComPortLine>(path);
}

// A COM port has no exclusive mode that outlives its handle: the exit
// closes the handles, and the port is free.
void ReleaseHeldDevicesForExit() {}

}  // namespace platform
