// The telnet and COM port option parser of network ports, on whatever a
// server sends, cut into receives of any size with requests and sends in
// between. The same bytes received in one piece must give the same data and
// the same view of the line: a command split across receives is no
// different from a whole one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/telnet_session.h"

using platform::ComPortCommand;
using platform::TelnetSession;

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

bool SameView(const TelnetSession& a, const TelnetSession& b) {
  if (a.Agreed() != b.Agreed() || a.Refused() != b.Refused() ||
      a.DataBeforeTelnet() != b.DataBeforeTelnet() || a.ReportedBaudRate() != b.ReportedBaudRate() ||
      a.DroppedSuboptions() != b.DroppedSuboptions()) {
    return false;
  }
  for (size_t i = 0; i < platform::kComPortCommands; ++i) {
    const auto command = static_cast<ComPortCommand>(i);
    if (a.Answers(command) != b.Answers(command) || a.Reported(command) != b.Reported(command)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Each piece: a control byte, then up to 63 bytes from the server. Control
// bits: 0x3F the piece's length, 0x40 a request first (command and value
// from the piece's first byte), 0x80 everything pending counts as sent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TelnetSession pieces;
  pieces.Start();
  std::vector<uint8_t> stream;
  std::vector<uint8_t> got;
  uint8_t out[64];
  size_t at = 0;
  while (at < size) {
    const uint8_t control = data[at++];
    const size_t n = std::min<size_t>(control & 0x3F, size - at);
    if ((control & 0x40) != 0 && n > 0) {
      pieces.Request(static_cast<ComPortCommand>(data[at] % platform::kComPortCommands), data[at]);
    }
    if ((control & 0x80) != 0) pieces.Sent(pieces.PendingSize());
    const size_t count = pieces.Receive(data + at, n, out);
    Check(count <= n);
    Check(pieces.PendingSize() <= TelnetSession::kOutputRoom);
    got.insert(got.end(), out, out + count);
    stream.insert(stream.end(), data + at, data + at + n);
    at += n;
  }
  TelnetSession whole;
  whole.Start();
  std::vector<uint8_t> all(stream.size());
  all.resize(whole.Receive(stream.data(), stream.size(), all.data()));
  Check(all == got);
  Check(SameView(pieces, whole));
  return 0;
}
