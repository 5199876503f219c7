/*
 * Turns the text of an exchange log into numbered landmarks. ParseExchangeLog reads the lines in
 * order, converts the hex left of the arrow into bytes and hands each frame to one Walker, which
 * numbers it and sorts it by direction and register. The Walker gathers a command in current_ and
 * appends it to the log only at the release word, so a command without one is not listed. The
 * first unfit line ends the parse and leaves the log filled up to there.
 */
#include "exchange_log.h"

#include <sstream>

namespace e2e {
namespace {

constexpr uint16_t kRequestComplete = 0x0000;
constexpr uint16_t kRelease = 0x1000;
constexpr uint16_t kLoopback = 0x2B01;

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token.size() != 2) return false;
    unsigned value = 0;
    for (char c : token) {
      const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// Follows the frames of one run: a request is the register 3 writes since
// the last release or loopback word; a register 3 read is an answer once its
// request is complete, else a link-test read-back.
class Walker {
 public:
  explicit Walker(ExchangeLog* log) : log_(log) {}

  void Take(const std::vector<uint8_t>& frame) {
    const uint8_t command = frame[0];
    const bool read = command & 0x04;
    const unsigned reg = command & 0x03;
    // Both counters go up before use, so the first frame is 1 and a frame of 0 can mean "not seen
    // yet" in the tests below.
    const Spot spot{++log_->frames, read ? ++readFrames_ : 0};
    if (!read && reg == 3) {
      if (current_.request.frame == 0) {
        current_.request = spot;
        current_.code = static_cast<uint16_t>(frame[1] | frame[2] << 8);
      }
    } else if (!read && reg == 0 && (command & 0x08)) {
      // The low byte comes first: D8 00 10 gives the word 0x1000, the release.
      Control(static_cast<uint16_t>(frame[1] | frame[2] << 8), spot);
    } else if (read && reg == 0) {
      if (current_.complete.frame != 0 && current_.poll.frame == 0) current_.poll = spot;
    } else if (read && reg == 3) {
      if (current_.complete.frame == 0) {
        log_->echoReads.push_back(spot);
      } else if (current_.answer.frame == 0) {
        current_.answer = spot;
      }
    }
  }

 private:
  void Control(uint16_t word, const Spot& spot) {
    if (word == kRequestComplete) {
      current_.complete = spot;
      current_.number = static_cast<uint32_t>(log_->commands.size()) + 1;
    } else if (word == kRelease) {
      current_.release = spot;
      log_->commands.push_back(current_);
      current_ = MailboxCommand{};
    } else if (word == kLoopback) {
      // The register 3 write before this word was no request; if kept, it would give the next
      // command its code and first frame.
      current_ = MailboxCommand{};
    }
  }

  ExchangeLog* log_;
  uint32_t readFrames_ = 0;
  MailboxCommand current_;
};

}  // namespace

bool ParseExchangeLog(const std::string& text, ExchangeLog* log, std::string* error) {
  *log = ExchangeLog{};
  Walker walker(log);
  uint64_t sent = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t arrow = line.find(" > ");
    std::vector<uint8_t> frame;
    if (arrow == std::string::npos || line.find('!') != std::string::npos ||
        !ParseHex(line.substr(0, arrow), &frame) || frame.empty() || (frame[0] & 0xF0) != 0xD0) {
      *error = "not an exchange of a clean run: " + line;
      return false;
    }
    // Taken before the sum grows: frames of 3, 1 and 3 bytes start at 0, 3 and 4.
    log->starts.push_back(sent);
    sent += frame.size();
    walker.Take(frame);
  }
  return true;
}

std::vector<MailboxCommand> CommandsWithCode(const ExchangeLog& log, uint16_t code) {
  std::vector<MailboxCommand> found;
  for (const MailboxCommand& c : log.commands) {
    if (c.code == code) found.push_back(c);
  }
  return found;
}

}  // namespace e2e
