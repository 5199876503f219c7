// A serial port on another machine: TCP to an RFC 2217 server, the telnet
// negotiation, the line set through the COM port option, and reads and
// writes under the same time-out rules as a local port. The bytes the unit
// sends are kept in a bounded queue until read; what the server says of the
// line is taken out on the way (telnet_session.h). With tracing on, every
// call and every step of the negotiation leaves a line (network_trace.h).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/debug_output.h"
#include "platform/network_port_name.h"
#include "platform/network_trace.h"
#include "platform/read_deadline.h"
#include "platform/serial_line.h"
#include "platform/tcp_connection.h"
#include "platform/telnet_session.h"

namespace platform {
namespace {

// From the connection to the agreed COM port option, and for the answers to
// each group of requests: a server on a slow network answers within it.
constexpr int kAnswerTimeoutMs = 2000;
// Bytes taken from the connection at a time, and data sent at a time
// (escaped, so up to half of it is the unit's bytes).
constexpr size_t kReceiveChunk = 512;
constexpr size_t kSendChunk = 512;
// How long a close waits for the server to let go of its port.
constexpr int kCloseTimeoutMs = 500;
// Purging the receive side takes at most this many chunks already there.
constexpr int kPurgeChunks = 16;
// The option's codes of one, one and a half and two stop bits, in the order
// of LineSettings::stopBits.
constexpr uint8_t kStopCodes[] = {comport::kStopOne, 3, 2};

class NetworkLine : public SerialLine, private TelnetObserver {
 public:
  explicit NetworkLine(std::string path) : SerialLine(std::move(path)) { session_.SetObserver(this); }
  ~NetworkLine() override;

  bool Open() override;
  bool GetLineSettings(LineSettings& settings) override;
  bool SetLineSettings(const LineSettings& settings) override;
  bool SetTimeouts(const Timeouts& timeouts) override;
  bool Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) override;
  bool Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) override;
  bool InputWaiting(uint32_t waitMs, bool& waiting) override;
  void PurgeTransmit() override;
  void PurgeReceive() override;

 private:
  bool Opened();
  bool ReadUntilDone(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received);
  bool WriteAll(const uint8_t* bytes, uint32_t count, uint32_t waitMs);
  bool Waiting(uint32_t waitMs, bool& waiting);
  bool LineSet(const LineSettings& settings);
  // Traces the call's end: ok, or the reason it failed.
  bool Traced(bool ok, const char* call);
  void OptionCommand(bool sent, uint8_t verb, uint8_t option) override;
  void ComPortMessage(bool sent, ComPortCommand command, const uint8_t* value, size_t size) override;

  bool Connect(const NetworkPortName& name);
  bool Negotiate();
  bool ClosedDuringOpen();
  bool AwaitLineAnswers(const LineSettings& wanted, const uint32_t before[]);
  bool LineFailure(const LineSettings& wanted, const uint32_t before[]);
  // One receive within waitMs: 1 when bytes came (data or telnet), 0 when
  // none, -1 when the connection failed or ended.
  int Pump(int waitMs);
  // Sends what the session has pending; with wait false only what the
  // connection takes at once.
  bool Flush(SteadyClock::time_point deadline, bool wait);
  bool SendAll(const uint8_t* bytes, size_t count, SteadyClock::time_point deadline);
  // Sends until all is sent or the deadline passes (a deadline of now: what
  // the connection takes at once); false only when the connection failed.
  bool SendUntil(const uint8_t* bytes, size_t count, SteadyClock::time_point deadline,
                 size_t& sent);
  void MakeRoom(size_t count);
  uint32_t Take(uint8_t* buffer, uint32_t room);
  // The connection is of no further use: it is closed, and every later
  // operation fails with this reason.
  bool Lose(int error, const char* what);

  TcpConnection connection_;
  TelnetSession session_;
  LineSettings settings_;
  uint8_t queue_[SerialDevice::kMaxQueueSize];
  size_t queueStart_ = 0;
  size_t queueEnd_ = 0;
  uint64_t overrun_ = 0;  // bytes dropped from a full queue
  int lostErrno_ = 0;     // not 0 once the connection is lost
  const char* lostWhat_ = "";
};

// Fixed words for the errors of a connect, the same on every system.
const char* ConnectErrorText(int error) {
  switch (error) {
    case ENOENT: return "host unknown";
    case ECONNREFUSED: return "connection refused";
    case EHOSTUNREACH:
    case ENETUNREACH: return "no route to the host";
    case ETIMEDOUT: return "no answer in time";
    default: return "cannot connect";
  }
}

NetworkLine::~NetworkLine() {
  TraceNetwork("close %s", Path().c_str());
  connection_.CloseGracefully(kCloseTimeoutMs);
}

bool NetworkLine::Traced(bool ok, const char* call) {
  if (!ok) TraceNetwork("%s failed: %s", call, LastReason());
  return ok;
}

bool NetworkLine::Open() {
  TraceNetwork("open %s", Path().c_str());
  return Traced(Opened(), "open");
}

bool NetworkLine::Opened() {
  NetworkPortName name;
  std::string error;
  if (!ParseNetworkPortName(Path(), name, error)) return Fail(EINVAL, error.c_str());
  if (!Connect(name) || !Negotiate()) return false;
  // No flow control either way; the unit's protocol needs no modem lines,
  // and some servers never answer for them (a pseudo-terminal has none).
  session_.Request(ComPortCommand::SetControl, comport::kNoFlowControlOut);
  session_.Request(ComPortCommand::SetControl, comport::kNoFlowControlIn);
  // A round trip: the rate in force. A server whose port is taken says so
  // and closes before it answers.
  const uint32_t before = session_.Answers(ComPortCommand::SetBaudRate);
  session_.Request(ComPortCommand::SetBaudRate, 0);
  const SteadyClock::time_point deadline =
      SteadyClock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  while (session_.Answers(ComPortCommand::SetBaudRate) == before) {
    if (!Flush(deadline, false)) return ClosedDuringOpen();
    const int left = MillisLeft(deadline);
    if (left == 0) break;  // a server that keeps the rate to itself
    if (Pump(left) < 0) return ClosedDuringOpen();
  }
  settings_.baudRate = session_.ReportedBaudRate();
  TraceNetwork("open: the line runs at %u bit/s (0: not reported)", static_cast<unsigned>(settings_.baudRate));
  return true;
}

bool NetworkLine::Connect(const NetworkPortName& name) {
  int error = 0;
  std::string reason;
  if (connection_.Connect(name.host, name.port, kNetworkConnectTimeoutMs, error, reason)) {
    TraceNetwork("open: connected to %s port %u", name.host.c_str(), static_cast<unsigned>(name.port));
    return true;
  }
  char what[128];
  std::snprintf(what, sizeof what, "%s (%s)", ConnectErrorText(error), reason.c_str());
  return Fail(error, what);
}

bool NetworkLine::Negotiate() {
  session_.Start();
  const SteadyClock::time_point deadline =
      SteadyClock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  for (;;) {
    if (!Flush(deadline, true)) return ClosedDuringOpen();
    if (session_.Agreed()) return true;
    if (session_.Refused()) {
      return Fail(EPROTO, "the server refuses binary transmission or the COM port option");
    }
    if (session_.DataBeforeTelnet()) {
      return Fail(EPROTO, "the server sends data without telnet negotiation: not RFC 2217");
    }
    const int left = MillisLeft(deadline);
    if (left == 0) return Fail(EPROTO, "no telnet negotiation in time: not RFC 2217");
    if (Pump(left) < 0) return ClosedDuringOpen();
  }
}

// A server that serves one client at a time tells a second one so in plain
// text, then closes.
bool NetworkLine::ClosedDuringOpen() {
  static const char kInUse[] = "in use";
  const size_t size = queueEnd_ - queueStart_;
  for (size_t at = 0; at + sizeof kInUse - 1 <= size; ++at) {
    if (std::memcmp(queue_ + queueStart_ + at, kInUse, sizeof kInUse - 1) == 0) {
      return Fail(EBUSY, "the server's port is in use by another client");
    }
  }
  return false;  // the reason of the loss stands
}

bool NetworkLine::GetLineSettings(LineSettings& settings) {
  settings = settings_;
  TraceLineSettings("line", settings);
  return true;
}

bool NetworkLine::SetLineSettings(const LineSettings& settings) {
  TraceLineSettings("set line", settings);
  return Traced(LineSet(settings), "set line");
}

bool NetworkLine::SetTimeouts(const Timeouts& timeouts) {
  TraceNetwork("time-outs: interval %u ms, %u ms a byte and %u ms", static_cast<unsigned>(timeouts.readInterval),
               static_cast<unsigned>(timeouts.readMultiplier), static_cast<unsigned>(timeouts.readConstant));
  return SerialLine::SetTimeouts(timeouts);
}

bool NetworkLine::LineSet(const LineSettings& settings) {
  if (!InRange(settings)) return false;
  if (lostErrno_ != 0) return Fail(lostErrno_, lostWhat_);
  uint32_t before[kComPortCommands];
  for (size_t i = 0; i < kComPortCommands; ++i) before[i] = session_.Answers(ComPortCommand(i));
  session_.Request(ComPortCommand::SetBaudRate, settings.baudRate);
  session_.Request(ComPortCommand::SetDataSize, settings.dataBits);
  session_.Request(ComPortCommand::SetParity, comport::kParityNone + settings.parity);
  session_.Request(ComPortCommand::SetStopSize, kStopCodes[settings.stopBits]);
  if (!AwaitLineAnswers(settings, before)) return false;
  settings_ = settings;
  return true;
}

// Until every setting is reported as asked, or the time runs out: a server
// may keep a setting to itself, but one it reports otherwise was not taken.
bool NetworkLine::AwaitLineAnswers(const LineSettings& wanted, const uint32_t before[]) {
  const SteadyClock::time_point deadline =
      SteadyClock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  for (;;) {
    if (!Flush(deadline, true)) return false;
    bool all = true;
    for (ComPortCommand command : {ComPortCommand::SetBaudRate, ComPortCommand::SetDataSize,
                                   ComPortCommand::SetParity, ComPortCommand::SetStopSize}) {
      all = all && session_.Answers(command) > before[static_cast<size_t>(command)];
    }
    if (all) return !LineFailure(wanted, before);
    const int left = MillisLeft(deadline);
    if (left == 0) return !LineFailure(wanted, before);
    if (Pump(left) < 0) return false;
  }
}

// Whether an answer since the requests differs from what was asked; fails
// with the reason when it does.
bool NetworkLine::LineFailure(const LineSettings& wanted, const uint32_t before[]) {
  auto answered = [&](ComPortCommand command) {
    return session_.Answers(command) > before[static_cast<size_t>(command)];
  };
  if (answered(ComPortCommand::SetBaudRate) && session_.ReportedBaudRate() != wanted.baudRate) {
    char what[96];
    std::snprintf(what, sizeof what, "the server set the line to %u bit/s, not %u",
                  static_cast<unsigned>(session_.ReportedBaudRate()),
                  static_cast<unsigned>(wanted.baudRate));
    Fail(EINVAL, what);
    return true;
  }
  const bool format =
      (answered(ComPortCommand::SetDataSize) &&
       session_.Reported(ComPortCommand::SetDataSize) != wanted.dataBits) ||
      (answered(ComPortCommand::SetParity) &&
       session_.Reported(ComPortCommand::SetParity) != comport::kParityNone + wanted.parity) ||
      (answered(ComPortCommand::SetStopSize) &&
       session_.Reported(ComPortCommand::SetStopSize) != kStopCodes[wanted.stopBits]);
  if (format) Fail(EINVAL, "the server did not take the character format");
  return format;
}

bool NetworkLine::Write(const uint8_t* bytes, uint32_t count, uint32_t waitMs) {
  const bool ok = WriteAll(bytes, count, waitMs);
  if (ok && TraceEnabled()) TraceNetwork("write %u: %s", static_cast<unsigned>(count), HexBytes(bytes, count).text);
  return Traced(ok, "write");
}

bool NetworkLine::WriteAll(const uint8_t* bytes, uint32_t count, uint32_t waitMs) {
  if (lostErrno_ != 0) return Fail(lostErrno_, lostWhat_);
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
  // A telnet answer half sent must be whole before data follows it.
  if (!Flush(deadline, true)) return false;
  uint8_t escaped[kSendChunk];
  uint32_t at = 0;
  while (at < count) {
    size_t written = 0;
    at += static_cast<uint32_t>(TelnetSession::Escape(bytes + at, count - at, escaped, sizeof escaped, written));
    if (!SendAll(escaped, written, deadline)) return false;
  }
  return true;
}

bool NetworkLine::Read(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  const bool ok = ReadUntilDone(buffer, count, room, received);
  if (ok && TraceEnabled()) {
    const HexBytes got(buffer, received);
    const char* shown = received > 0 ? got.text : "nothing within the time-outs";
    const unsigned asked = count;
    if (room > count) {
      TraceNetwork("read %u (room %u): %s", asked, static_cast<unsigned>(room), shown);
    } else {
      TraceNetwork("read %u: %s", asked, shown);
    }
  }
  return Traced(ok, "read");
}

// The same rule as a terminal's read: the bytes already queued come first,
// each wait is bounded by what the time-outs leave, and a limit already past
// still takes what has arrived.
bool NetworkLine::ReadUntilDone(uint8_t* buffer, uint32_t count, uint32_t room, uint32_t& received) {
  if (lostErrno_ != 0) return Fail(lostErrno_, lostWhat_);
  ReadDeadline deadline(timeouts_, count);
  bool past = false;
  for (;;) {
    const uint32_t took = Take(buffer + received, room - received);
    received += took;
    if (received >= count) return true;
    if (took > 0) {
      deadline.BytesCame();
    } else if (past) {
      return true;
    }
    if (Pump(deadline.WaitMs()) < 0) return false;
    past = deadline.Passed();
  }
}

bool NetworkLine::InputWaiting(uint32_t waitMs, bool& waiting) {
  const bool ok = Waiting(waitMs, waiting);
  if (ok) TraceNetwork("bytes waiting within %u ms: %s", static_cast<unsigned>(waitMs), waiting ? "yes" : "no");
  return Traced(ok, "bytes waiting");
}

bool NetworkLine::Waiting(uint32_t waitMs, bool& waiting) {
  if (lostErrno_ != 0) return Fail(lostErrno_, lostWhat_);
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    waiting = queueEnd_ > queueStart_;
    if (waiting) return true;
    const int left = MillisLeft(deadline);
    if (Pump(left) < 0) return false;
    if (left == 0) {
      waiting = queueEnd_ > queueStart_;
      return true;
    }
  }
}

// What has arrived goes, and so does what the server still holds from its
// line.
void NetworkLine::PurgeReceive() {
  TraceNetwork("purge received bytes");
  if (lostErrno_ != 0) return;
  for (int i = 0; i < kPurgeChunks && Pump(0) > 0; ++i) {
  }
  queueStart_ = queueEnd_ = 0;
  session_.Request(ComPortCommand::PurgeData, comport::kPurgeReceived);
  Flush(SteadyClock::now(), false);
}

void NetworkLine::PurgeTransmit() {
  TraceNetwork("purge bytes to send");
  if (lostErrno_ != 0) return;
  session_.Request(ComPortCommand::PurgeData, comport::kPurgeToSend);
  Flush(SteadyClock::now(), false);
}

int NetworkLine::Pump(int waitMs) {
  if (lostErrno_ != 0) {
    Fail(lostErrno_, lostWhat_);
    return -1;
  }
  int error = 0;
  const int ready = connection_.Wait(false, waitMs, error);
  if (ready == 0) return 0;
  uint8_t raw[kReceiveChunk];
  const long n = ready < 0 ? -2 : connection_.Receive(raw, sizeof raw, error);
  if (n == -1) return 0;
  if (n <= 0) {
    Lose(n == 0 ? ECONNRESET : error,
         n == 0 ? "the server closed the connection" : "the connection was lost");
    return -1;
  }
  const size_t size = static_cast<size_t>(n);
  MakeRoom(size);
  queueEnd_ += session_.Receive(raw, size, queue_ + queueEnd_);
  // The negotiation's answers go at once, as far as the connection takes them.
  return Flush(SteadyClock::now(), false) ? 1 : -1;
}

// A full queue loses its oldest bytes, as a serial port's buffer overruns
// when nobody reads it.
void NetworkLine::MakeRoom(size_t count) {
  if (queueEnd_ + count <= sizeof queue_) return;
  const size_t excess = queueEnd_ - queueStart_ + count > sizeof queue_
                            ? queueEnd_ - queueStart_ + count - sizeof queue_
                            : 0;
  overrun_ += excess;
  if (excess > 0) TraceNetwork("a full queue lost its oldest %lu bytes", static_cast<unsigned long>(excess));
  queueStart_ += excess;
  std::memmove(queue_, queue_ + queueStart_, queueEnd_ - queueStart_);
  queueEnd_ -= queueStart_;
  queueStart_ = 0;
}

uint32_t NetworkLine::Take(uint8_t* buffer, uint32_t room) {
  const size_t queued = queueEnd_ - queueStart_;
  const size_t n = queued < room ? queued : room;
  std::memcpy(buffer, queue_ + queueStart_, n);
  queueStart_ += n;
  if (queueStart_ == queueEnd_) queueStart_ = queueEnd_ = 0;
  return static_cast<uint32_t>(n);
}

bool NetworkLine::Flush(SteadyClock::time_point deadline, bool wait) {
  size_t sent = 0;
  const bool ok = SendUntil(session_.Pending(), session_.PendingSize(), deadline, sent);
  session_.Sent(sent);
  if (!ok) return false;
  if (wait && session_.PendingSize() > 0) return Lose(ETIMEDOUT, "the server takes no more bytes");
  return true;
}

bool NetworkLine::SendAll(const uint8_t* bytes, size_t count, SteadyClock::time_point deadline) {
  size_t sent = 0;
  if (!SendUntil(bytes, count, deadline, sent)) return false;
  // Part of a frame may be out: the stream is no longer in step with the unit.
  if (sent < count) return Lose(ETIMEDOUT, "write did not complete in time");
  return true;
}

bool NetworkLine::SendUntil(const uint8_t* bytes, size_t count, SteadyClock::time_point deadline,
                            size_t& sent) {
  while (sent < count) {
    int error = 0;
    const long n = connection_.Send(bytes + sent, count - sent, error);
    if (n < 0) return Lose(error, "the connection was lost");
    sent += static_cast<size_t>(n);
    if (n > 0) continue;
    const int left = MillisLeft(deadline);
    if (left == 0) return true;
    if (connection_.Wait(true, left, error) < 0) return Lose(error, "the connection was lost");
  }
  return true;
}

void NetworkLine::OptionCommand(bool sent, uint8_t verb, uint8_t option) {
  TraceNetwork("telnet %s %s %s", sent ? "sent" : "received", TelnetVerbName(verb), TelnetOptionName(option).text);
}

void NetworkLine::ComPortMessage(bool sent, ComPortCommand command, const uint8_t* value, size_t size) {
  if (!TraceEnabled()) return;
  // A value of one or four bytes is a number (a rate, a code); any other
  // (a signature) is shown as it came.
  HexBytes shown(value, size);
  if (size == 4 || size == 1) {
    uint32_t number = 0;
    for (size_t i = 0; i < size; ++i) number = number << 8 | value[i];
    std::snprintf(shown.text, sizeof shown.text, "%u", static_cast<unsigned>(number));
  }
  TraceNetwork("rfc2217 %s %s %s", sent ? "sent" : "received", ComPortCommandName(static_cast<uint8_t>(command)),
               shown.text);
}

bool NetworkLine::Lose(int error, const char* what) {
  connection_.Close();
  lostErrno_ = error != 0 ? error : EIO;
  lostWhat_ = what;
  return Fail(lostErrno_, what);
}

}  // namespace

std::unique_ptr<SerialLine> MakeNetworkLine(const std::string& path) {
  return std::make_unique<NetworkLine>(path);
}

}  // namespace platform
