#include "platform/telnet_session.h"

#include <cstring>

namespace platform {
namespace {

using namespace telnet;

// The options the client takes on for itself when asked, and the ones it
// lets the server take on. Echo is refused: the server would send every
// frame back as if the unit had answered it.
bool WeOffer(uint8_t option) {
  return option == kBinary || option == kComPort || option == kSuppressGoAhead;
}
bool WeAccept(uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

// Without these the line is not a transparent serial line.
bool Required(uint8_t option) { return option == kBinary || option == kComPort; }

}  // namespace

TelnetSession::TelnetSession() {
  std::memset(us_, kNo, sizeof us_);
  std::memset(him_, kNo, sizeof him_);
}

void TelnetSession::Start() {
  us_[kBinary] = kWantYes;
  Send(kWill, kBinary);
  him_[kBinary] = kWantYes;
  Send(kDo, kBinary);
  us_[kComPort] = kWantYes;
  Send(kWill, kComPort);
}

bool TelnetSession::Agreed() const {
  return us_[kComPort] == kYes && us_[kBinary] == kYes && him_[kBinary] == kYes;
}

size_t TelnetSession::Receive(const uint8_t* bytes, size_t count, uint8_t* data) {
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Command;
        } else {
          if (!telnetSeen_) dataBeforeTelnet_ = true;
          data[out++] = byte;
        }
        break;
      case State::Command:
        if (byte == kIac) {  // a doubled 0xFF is one data byte
          if (!telnetSeen_) dataBeforeTelnet_ = true;
          data[out++] = byte;
          state_ = State::Data;
        } else {
          Command(byte);
        }
        break;
      case State::Option:
        Negotiate(verb_, byte);
        state_ = State::Data;
        break;
      case State::Suboption:
        if (byte == kIac) {
          state_ = State::SuboptionCommand;
        } else if (suboptionSize_ < kMaxSuboption) {
          suboption_[suboptionSize_++] = byte;
        } else {
          suboptionTooLong_ = true;
        }
        break;
      case State::SuboptionCommand:
        if (byte == kIac) {
          if (suboptionSize_ < kMaxSuboption) {
            suboption_[suboptionSize_++] = byte;
          } else {
            suboptionTooLong_ = true;
          }
          state_ = State::Suboption;
        } else if (byte == kSe) {
          Suboption();
          state_ = State::Data;
        } else {
          // No end mark: the suboption is dropped, and the byte is the
          // command that cut it short.
          ++droppedSuboptions_;
          Command(byte);
        }
        break;
    }
  }
  return out;
}

// The byte after an IAC (not a second IAC).
void TelnetSession::Command(uint8_t byte) {
  telnetSeen_ = true;
  state_ = State::Data;
  if (byte >= kWill && byte <= kDont) {
    verb_ = byte;
    state_ = State::Option;
  } else if (byte == kSb) {
    suboptionSize_ = 0;
    suboptionTooLong_ = false;
    state_ = State::Suboption;
  }
  // Anything else (NOP, GA, DM, AYT, a stray SE, ...) asks nothing of a
  // serial line.
}

// A request is answered only when it changes an option's state, so that two
// sides that disagree do not answer each other for ever.
void TelnetSession::Negotiate(uint8_t verb, uint8_t option) {
  if (observer_ != nullptr) observer_->OptionCommand(false, verb, option);
  Side& mine = verb == kDo || verb == kDont ? us_[option] : him_[option];
  const bool enable = verb == kDo || verb == kWill;
  const uint8_t yes = verb == kDo ? kWill : kDo;
  const uint8_t no = verb == kDo || verb == kDont ? kWont : kDont;
  const bool wanted = verb == kDo ? WeOffer(option) : WeAccept(option);
  if (enable) {
    if (mine == kYes) return;
    if (mine == kWantYes) {  // the answer to our own request
      mine = kYes;
    } else if (wanted) {
      mine = kYes;
      Send(yes, option);
    } else {
      Send(no, option);
    }
    return;
  }
  if (mine == kYes) {
    mine = kNo;
    Send(no, option);
  } else if (mine == kWantYes) {
    mine = kNo;
    if (Required(option)) refused_ = true;
  }
}

void TelnetSession::Suboption() {
  if (suboptionTooLong_ || suboptionSize_ < 2 || suboption_[0] != kComPort) {
    ++droppedSuboptions_;
    return;
  }
  const uint8_t code = suboption_[1];
  // The server's answers are its codes; the client's own (a server asking
  // for our signature, say) need no answer from a serial port.
  if (code < 100 || code >= 100 + kComPortCommands) {
    ++droppedSuboptions_;
    return;
  }
  ComPortAnswer(suboption_ + 2, suboptionSize_ - 2, static_cast<uint8_t>(code - 100));
}

void TelnetSession::ComPortAnswer(const uint8_t* value, size_t size, uint8_t command) {
  if (command == static_cast<uint8_t>(ComPortCommand::SetBaudRate)) {
    if (size != 4) {
      ++droppedSuboptions_;
      return;
    }
    baudRate_ = uint32_t{value[0]} << 24 | uint32_t{value[1]} << 16 | uint32_t{value[2]} << 8 |
                uint32_t{value[3]};
  } else if (command != static_cast<uint8_t>(ComPortCommand::Signature)) {
    if (size != 1) {
      ++droppedSuboptions_;
      return;
    }
    reported_[command] = value[0];
  }
  ++answers_[command];
  if (observer_ != nullptr) observer_->ComPortMessage(false, ComPortCommand(command), value, size);
}

void TelnetSession::Request(ComPortCommand command, uint32_t value) {
  uint8_t raw[4];
  size_t rawSize = 1;
  raw[0] = static_cast<uint8_t>(value);
  if (command == ComPortCommand::SetBaudRate) {
    raw[0] = static_cast<uint8_t>(value >> 24);
    raw[1] = static_cast<uint8_t>(value >> 16);
    raw[2] = static_cast<uint8_t>(value >> 8);
    raw[3] = static_cast<uint8_t>(value);
    rawSize = 4;
  }
  // IAC SB option command, the value with 0xFF doubled, IAC SE.
  if (observer_ != nullptr) observer_->ComPortMessage(true, command, raw, rawSize);
  uint8_t frame[4 + 2 * sizeof raw + 2] = {kIac, kSb, kComPort, static_cast<uint8_t>(command)};
  size_t written = 0;
  Escape(raw, rawSize, frame + 4, 2 * sizeof raw, written);
  frame[4 + written] = kIac;
  frame[5 + written] = kSe;
  Queue(frame, 6 + written);
}

size_t TelnetSession::Escape(const uint8_t* bytes, size_t count, uint8_t* out, size_t room,
                             size_t& written) {
  size_t taken = 0;
  written = 0;
  while (taken < count) {
    const size_t need = bytes[taken] == kIac ? 2 : 1;
    if (written + need > room) break;
    out[written++] = bytes[taken];
    if (need == 2) out[written++] = kIac;
    ++taken;
  }
  return taken;
}

void TelnetSession::Send(uint8_t verb, uint8_t option) {
  if (observer_ != nullptr) observer_->OptionCommand(true, verb, option);
  const uint8_t command[3] = {kIac, verb, option};
  Queue(command, sizeof command);
}

// Whole commands only: one that does not fit is dropped, never cut.
void TelnetSession::Queue(const uint8_t* bytes, size_t count) {
  if (outputStart_ > 0 && outputEnd_ + count > kOutputRoom) {
    std::memmove(output_, output_ + outputStart_, outputEnd_ - outputStart_);
    outputEnd_ -= outputStart_;
    outputStart_ = 0;
  }
  if (outputEnd_ + count > kOutputRoom) {
    ++droppedAnswers_;
    return;
  }
  std::memcpy(output_ + outputEnd_, bytes, count);
  outputEnd_ += count;
}

void TelnetSession::Sent(size_t count) {
  outputStart_ += count < PendingSize() ? count : PendingSize();
  if (outputStart_ == outputEnd_) outputStart_ = outputEnd_ = 0;
}

}  // namespace platform
