#pragma once
// The one access to a serial line: open a port by number, write its line
// parameters, read time-outs and queue sizes, write with a wait limit and
// read through the time-outs. Operations return 1 for success and 0 for
// failure, with errorText pointing at the failing step's fixed message.
#include <cstdint>
#include <string>

#include "platform/serial_device.h"

class CCOMport {
 public:
  CCOMport();
  ~CCOMport();
  CCOMport(const CCOMport&) = delete;
  CCOMport& operator=(const CCOMport&) = delete;

  int Open(uint16_t portNumber);
  int Close();
  void Purge();
  int Write(const uint8_t* bytes, uint32_t count);
  // buffer must have room for count + 1 bytes: a zero byte follows the data.
  int Read(uint8_t* buffer, uint32_t& count);
  // The same, but the line may hand over up to room bytes (buffer has room
  // for room + 1), so that bytes already waiting behind the count come along:
  // a count above the one asked tells that more arrived than was wanted.
  // A room below the count (after the count is clamped) means none.
  int Read(uint8_t* buffer, uint32_t& count, uint32_t room);
  // Whether bytes wait to be read, now or within waitMs (nothing is read);
  // a line that fails gives 0 with the reception text.
  int InputWaiting(uint32_t waitMs, bool& waiting);
  int ApplyCommState();
  int ApplyTimeouts();
  int ApplyBufferSize();
  int SetBaudRate(uint32_t baud);
  int SetTimeout(uint32_t ms);
  const char* GetErrorText() const { return errorText; }

  // The read time-outs for a base of baseMs: a read of n bytes ends after
  // baseMs + n x (baseMs/10 + 1) ms, or baseMs/10 + 1 ms after a byte with
  // no further one. Write fields stay 0.
  static platform::Timeouts ReadTimeouts(uint32_t baseMs);
  // The gap after a byte that ends a read under the time-outs set: the line
  // counts as quiet once it has been silent this long.
  uint32_t ReadIntervalMs() const { return ReadTimeouts(timeout).readInterval; }
  // The longest a read of count bytes may take under the time-outs set.
  uint64_t ReadLimitMs(uint32_t count) const;

  // How long Write waits for count bytes at baudRate, in milliseconds:
  // count x 4800000 / baudRate, remainder dropped; 0 while baudRate is 0.
  uint32_t WriteWaitLimit(uint32_t count) const;

  // Read-only views for diagnostics and tests.
  uint16_t PortNumber() const { return portNumber; }
  bool IsOpen() const { return device.IsOpen(); }
  const platform::SerialDevice& Device() const { return device; }

  // Why the most recent failed Open failed, beyond the fixed text (the open
  // itself, or the line settings it writes): the system's error number
  // (EACCES for no permission, EWOULDBLOCK for a port held elsewhere, ENOENT
  // for no device, EINVAL for settings not taken), a reason naming the node,
  // and the node itself ("" for a number without one). 0 and "" while no
  // Open has failed.
  int LastOpenErrno() const { return openErrno; }
  const char* LastOpenReason() const { return openReason; }
  const std::string& LastOpenPath() const { return openPath; }

  // The module's fixed failure texts. A derived class that fails with the
  // serial port's own words points errorText at the same text (no copy);
  // front ends compare against them instead of keeping copies.
  enum Message {
    kOpenFailed,
    kInitFailed,
    kNoPort,
    kCommState,
    kCommTimeout,
    kBufferSize,
    kTransmission,
    kReception,
    kReceptionTimeout,
  };
  static const char* MessageText(Message message);

 protected:
  // An Open that failed with message: the system's reason is kept.
  int FailOpen(Message message);
  // Points errorText at text and returns 0, the result of every failure.
  int FailWith(const char* text) {
    errorText = text;
    return 0;
  }

  const char* errorText;
  uint16_t portNumber;
  platform::SerialDevice device;  // the port handle with its pending-transfer state
  uint32_t baudRate;
  uint32_t dataBits;
  uint32_t stopBits;
  uint32_t parity;
  uint32_t bufferSize;
  uint32_t timeout;
  int openErrno = 0;
  char openReason[160] = "";
  std::string openPath;
};
