/*
 * Drives a simulated unit with frames built by hand. HostSide turns word, block and mailbox
 * operations into bytes and passes each frame to a Link, which feeds a model directly or goes
 * through a pseudo-terminal. A reply of the wrong length counts as failure, and it ends a longer
 * sequence at that step. HostSide remembers the last announced block length between calls, so that
 * equal blocks need only one announcement.
 */
#include "tests/support/sim_host.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace kqtest {

std::string Hex(const Bytes& bytes) {
  std::string text;
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
    text += hex;
  }
  return text;
}

Bytes ModelLink::Exchange(const Bytes& frame, size_t replyLength) {
  out.Clear();
  model.Receive(frame.data(), frame.size(), nowMs, &out);
  nowMs += stepMs;
  Bytes reply = out.reply;
  // Surplus bytes are dropped, not kept for the next exchange; out still holds the full reply
  // until then.
  if (reply.size() > replyLength) reply.resize(replyLength);
  return reply;
}

PtyClient::PtyClient(const std::string& path) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) return;
  termios tio{};
  tcgetattr(fd_, &tio);
  // Raw mode keeps the terminal from echoing, buffering lines or translating bytes such as 0x0D,
  // which a binary frame may hold.
  cfmakeraw(&tio);
  tcsetattr(fd_, TCSANOW, &tio);
}

PtyClient::~PtyClient() { Close(); }

void PtyClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool PtyClient::Send(const Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EAGAIN) {
      pollfd p = {fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

Bytes PtyClient::Receive(size_t count, int wait) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so bytes that trickle in do not extend the wait.
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(wait);
  Bytes got;
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buffer[256];
    // Never reads past count: with 300 asked and 256 here, at most 44 more, so later bytes stay in
    // the terminal for the next call.
    const size_t want = count - got.size() < sizeof buffer ? count - got.size() : sizeof buffer;
    const ssize_t n = read(fd_, buffer, want);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

Bytes PtyClient::Exchange(const Bytes& frame, size_t replyLength) {
  if (!Send(frame)) return {};
  return Receive(replyLength, waitMs);
}

bool PtyClient::SeesHangUp(int wait) {
  pollfd p = {fd_, POLLIN, 0};
  // Silence is not a hang-up. A closed other end wakes poll although only POLLIN is asked for.
  if (poll(&p, 1, wait) <= 0) return false;
  uint8_t byte;
  const ssize_t n = read(fd_, &byte, 1);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

// The low byte goes first: 0x6002 to register 0 is sent as D8 02 60. The acknowledgement counts by
// its length alone; its value is not looked at.
bool HostSide::WriteWord(uint8_t reg, uint16_t word) {
  const Bytes frame = {static_cast<uint8_t>(0xD8 + reg), static_cast<uint8_t>(word),
                       static_cast<uint8_t>(word >> 8)};
  return link_.Exchange(frame, 1).size() == 1;
}

bool HostSide::ReadWord(uint8_t reg, uint16_t* word) {
  const Bytes reply = link_.Exchange({static_cast<uint8_t>(0xDC + reg)}, 3);
  if (reply.size() != 3) return false;
  *word = static_cast<uint16_t>(reply[1] | (reply[2] << 8));
  return true;
}

bool HostSide::Announce(uint32_t n) {
  blockLength_ = n;
  return WriteWord(0, static_cast<uint16_t>(0x6000 + n));
}

bool HostSide::WriteWords(uint8_t reg, const Words& words) {
  // A single-word frame needs no announcement and leaves the announced length as it was.
  if (words.size() == 1) return WriteWord(reg, words[0]);
  if (words.size() != blockLength_ && !Announce(static_cast<uint32_t>(words.size()))) return false;
  Bytes frame = {static_cast<uint8_t>(0xD0 + reg)};
  for (uint16_t w : words) {
    frame.push_back(static_cast<uint8_t>(w));
    frame.push_back(static_cast<uint8_t>(w >> 8));
  }
  return link_.Exchange(frame, 1).size() == 1;
}

bool HostSide::ReadWords(uint8_t reg, size_t n, Words* words) {
  if (n == 1) {
    uint16_t w = 0;
    if (!ReadWord(reg, &w)) return false;
    words->push_back(w);
    return true;
  }
  if (n != blockLength_ && !Announce(static_cast<uint32_t>(n))) return false;
  const Bytes reply = link_.Exchange({static_cast<uint8_t>(0xD4 + reg)}, 1 + 2 * n);
  if (reply.size() != 1 + 2 * n) return false;
  for (size_t j = 0; j < n; ++j) words->push_back(static_cast<uint16_t>(reply[1 + 2 * j] | (reply[2 + 2 * j] << 8)));
  return true;
}

bool HostSide::WriteChunked(uint8_t reg, const Words& words) {
  // 20 words go as blocks of 16 and 4; 17 go as a block of 16 and a single-word frame.
  for (size_t done = 0; done < words.size(); done += 16) {
    const size_t chunk = words.size() - done < 16 ? words.size() - done : 16;
    if (!WriteWords(reg, Words(words.begin() + done, words.begin() + done + chunk))) return false;
  }
  return true;
}

bool HostSide::ReadChunked(uint8_t reg, size_t n, Words* words) {
  for (size_t done = 0; done < n; done += 16) {
    if (!ReadWords(reg, n - done < 16 ? n - done : 16, words)) return false;
  }
  return true;
}

bool HostSide::Command(const Words& request, size_t answerWords, Words* answer, int maxPolls) {
  // Makes the first block announce its length whatever was sent before. A request of 132 words
  // then takes two announcements: 16 for eight blocks, and 4 for the last.
  ForgetBlockLength();
  if (!WriteChunked(3, request) || !WriteWord(0, 0x0000)) return false;
  uint16_t status = 0;
  int polls = 0;
  do {
    // Counts before it reads, so the status is read at most maxPolls times.
    if (++polls > maxPolls || !ReadWord(0, &status)) return false;
  } while (!(status & 1));
  answer->clear();
  // The release goes out only after the whole answer has been read.
  return ReadChunked(3, answerWords, answer) && WriteWord(0, 0x1000);
}

bool HostSide::LinkCycle(uint16_t* echoed) {
  return WriteWord(0, 0x2B01) && WriteWord(3, 0x55AA) && WriteWord(0, 0x2B01) && ReadWord(3, echoed);
}

Words FlashWriteRequest(uint32_t address, const Words& data) {
  // 128 words at 0x10000 begin 0x3100, 0x0000, 0x0001, 127. data must not be empty, as its size
  // less one would become 0xFFFF.
  Words request = {0x3100, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16),
                   static_cast<uint16_t>(data.size() - 1)};
  request.insert(request.end(), data.begin(), data.end());
  return request;
}

Words FlashReadRequest(uint32_t address, uint32_t count) {
  return {0x4100, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16),
          static_cast<uint16_t>(count - 1)};
}

Words EraseRequest(uint32_t address) {
  return {0x5102, 0x0000, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16)};
}

}  // namespace kqtest
