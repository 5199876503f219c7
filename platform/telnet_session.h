#pragma once
// The client's side of a telnet connection that carries a serial line with
// the COM port option (RFC 854, 855, 856, 2217), without any I/O: bytes from
// the server go in; the data among them, what the server reported of its
// line and the answers the negotiation needs come out. The server is not
// trusted: a command split across two receives is taken as well as a whole
// one, and memory stays bounded whatever it sends (a suboption longer than
// kMaxSuboption is dropped; answers that find no room in the output are
// dropped and counted).
#include <cstddef>
#include <cstdint>

namespace platform {

namespace telnet {
constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kWont = 252;
constexpr uint8_t kDo = 253;
constexpr uint8_t kDont = 254;
constexpr uint8_t kIac = 255;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;
}  // namespace telnet

// The client's commands of the COM port option; the server answers each
// with its code plus 100.
enum class ComPortCommand : uint8_t {
  Signature = 0,
  SetBaudRate = 1,
  SetDataSize = 2,
  SetParity = 3,
  SetStopSize = 4,
  SetControl = 5,
  NotifyLineState = 6,
  NotifyModemState = 7,
  FlowControlSuspend = 8,
  FlowControlResume = 9,
  SetLineStateMask = 10,
  SetModemStateMask = 11,
  PurgeData = 12,
};
constexpr size_t kComPortCommands = 13;

// Values in the option's own codes.
namespace comport {
constexpr uint8_t kParityNone = 1;  // then odd 2, even 3, mark 4, space 5
constexpr uint8_t kStopOne = 1;     // two 2, one and a half 3
constexpr uint8_t kNoFlowControlOut = 1;
constexpr uint8_t kNoFlowControlIn = 14;
constexpr uint8_t kPurgeReceived = 1;  // what the server got from its line
constexpr uint8_t kPurgeToSend = 2;    // what it still has to send on it
}  // namespace comport

// Told of each step of the negotiation as the session takes it (for a
// trace); the session works the same without one.
class TelnetObserver {
 public:
  virtual ~TelnetObserver() = default;
  // A WILL, WONT, DO or DONT the server sent, or one queued for it.
  virtual void OptionCommand(bool sent, uint8_t verb, uint8_t option) = 0;
  // A request of the COM port option queued for the server (sent), or the
  // server's answer to one, with its value bytes.
  virtual void ComPortMessage(bool sent, ComPortCommand command, const uint8_t* value, size_t size) = 0;
};

class TelnetSession {
 public:
  static constexpr size_t kMaxSuboption = 64;
  static constexpr size_t kOutputRoom = 1024;

  TelnetSession();

  // Null: nobody is told (as at the start).
  void SetObserver(TelnetObserver* observer) { observer_ = observer; }

  // The client's opening: binary both ways and the COM port option.
  void Start();

  // Takes count bytes from the server. The data bytes among them go to
  // data, which needs room for count bytes; returns how many.
  size_t Receive(const uint8_t* bytes, size_t count, uint8_t* data);

  // Queues a request of the COM port option: SetBaudRate takes four bytes
  // of value (0 asks for the rate in force), every other command one.
  void Request(ComPortCommand command, uint32_t value);

  // Data for the server with each 0xFF doubled: takes bytes from the front
  // as long as out has room (out needs 2 bytes at least), sets written to
  // the bytes put into out, and returns how many of bytes it took.
  static size_t Escape(const uint8_t* bytes, size_t count, uint8_t* out, size_t room,
                       size_t& written);

  // What waits to be sent to the server; Sent(n) after n of it went.
  const uint8_t* Pending() const { return output_ + outputStart_; }
  size_t PendingSize() const { return outputEnd_ - outputStart_; }
  void Sent(size_t count);
  uint64_t DroppedAnswers() const { return droppedAnswers_; }

  // The COM port option is agreed, and binary transmission both ways.
  bool Agreed() const;
  // The server refused the COM port option or binary transmission.
  bool Refused() const { return refused_; }
  // Data came before any telnet command: the server does not speak telnet.
  bool DataBeforeTelnet() const { return dataBeforeTelnet_; }

  // The server's answers to each command so far, and the values it last
  // reported (in the option's codes).
  uint32_t Answers(ComPortCommand command) const {
    return answers_[static_cast<size_t>(command)];
  }
  uint32_t ReportedBaudRate() const { return baudRate_; }
  uint8_t Reported(ComPortCommand command) const {
    return reported_[static_cast<size_t>(command)];
  }
  uint64_t DroppedSuboptions() const { return droppedSuboptions_; }

 private:
  enum class State : uint8_t { Data, Command, Option, Suboption, SuboptionCommand };
  // Either side's state of an option (RFC 1143, without the queue bits).
  enum Side : uint8_t { kNo, kYes, kWantYes };

  void Command(uint8_t byte);
  void Negotiate(uint8_t verb, uint8_t option);
  void Suboption();
  void ComPortAnswer(const uint8_t* value, size_t size, uint8_t code);
  void Queue(const uint8_t* bytes, size_t count);
  void Send(uint8_t verb, uint8_t option);

  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool telnetSeen_ = false;
  bool dataBeforeTelnet_ = false;
  bool refused_ = false;

  Side us_[256];   // our options, as the server asked or agreed
  Side him_[256];  // the server's options

  uint8_t suboption_[kMaxSuboption];
  size_t suboptionSize_ = 0;
  bool suboptionTooLong_ = false;
  uint64_t droppedSuboptions_ = 0;

  uint32_t answers_[kComPortCommands] = {};
  uint8_t reported_[kComPortCommands] = {};
  uint32_t baudRate_ = 0;

  TelnetObserver* observer_ = nullptr;

  uint8_t output_[kOutputRoom];
  size_t outputStart_ = 0;
  size_t outputEnd_ = 0;
  uint64_t droppedAnswers_ = 0;
};

}  // namespace platform
