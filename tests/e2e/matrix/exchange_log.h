#pragma once
// The landmarks of an update in the exchange log kq-unit-sim writes with
// --log (one frame per line: "D8 00 00 > 06"): the link-test read-backs and
// every mailbox command with the frames that carry it, numbered as the
// simulated unit counts them for its fault flags.
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// One frame: its number among all frames and, for a read frame, among the
// read frames (0 for a write frame). Both count from 1; {0, 0} is none.
struct Spot {
  uint32_t frame = 0;
  uint32_t readFrame = 0;
};

struct MailboxCommand {
  uint16_t code = 0;     // request word 0
  uint32_t number = 0;   // among all commands, from 1
  Spot request;          // the first frame that loads the request
  Spot complete;         // the request-complete word
  Spot poll;             // the first poll of the ready bit
  Spot answer;           // the first read of the answer
  Spot release;          // the release word
};

struct ExchangeLog {
  uint32_t frames = 0;
  // Where each frame begins in the bytes the host sent (from 0): frame n at
  // starts[n - 1].
  std::vector<uint64_t> starts;
  std::vector<Spot> echoReads;  // the read-back of each link-test cycle
  std::vector<MailboxCommand> commands;
};

// False with a reason when a line is not an exchange or the unit noted a
// refusal or a fault on it: the log must be of a clean run.
bool ParseExchangeLog(const std::string& text, ExchangeLog* log, std::string* error);

// The commands with a code, in order.
std::vector<MailboxCommand> CommandsWithCode(const ExchangeLog& log, uint16_t code);

}  // namespace e2e
