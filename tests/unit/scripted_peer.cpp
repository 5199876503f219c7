/*
 * Runs the unit's end of the line on a thread behind a pseudo-terminal. Start prepares the
 * terminal and launches Serve, which collects bytes, cuts them into frames, lets Answer update the
 * register state and build a reply, then bends that reply as the script asks. Each exchange is
 * logged before its reply is sent, so a test that has received a reply finds it in the log. Log,
 * requests and queued words are shared with the test under one mutex, while the register state
 * belongs to the thread.
 */
#include "tests/unit/scripted_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace unit_test {
namespace {

Words DefaultAnswer(const Words&) {
  Words answer{0x0000};
  // The words run from 0x1000 to 0x10C7, behind the status word.
  for (uint16_t i = 0; i < 200; ++i) answer.push_back(static_cast<uint16_t>(0x1000 + i));
  return answer;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    // A write may take only part of the data, so the rest is offered again until nothing is left.
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) return false;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

ScriptedPeer::ScriptedPeer(Script script) : script_(std::move(script)) {
  // WriteRegister calls the callback without testing it, so an empty one is replaced here.
  if (!script_.mailbox) script_.mailbox = DefaultAnswer;
}

ScriptedPeer::~ScriptedPeer() {
  // After a failed Start there is no thread to stop. Otherwise the byte in the pipe ends the
  // endless poll, and the join comes before the closes because the thread still uses these
  // descriptors.
  if (thread_.joinable()) {
    const char stop = 's';
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {master_, slave_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ScriptedPeer::Start(std::string* error) {
  auto fail = [error](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    return false;
  };
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) return fail("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname_r");
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY);
  if (slave_ < 0) return fail("open slave");
  // Raw mode keeps the terminal from echoing or translating bytes such as 0x0D, and is set before
  // the thread can see any input.
  termios raw{};
  if (::tcgetattr(slave_, &raw) != 0) return fail("tcgetattr");
  ::cfmakeraw(&raw);
  if (::tcsetattr(slave_, TCSANOW, &raw) != 0) return fail("tcsetattr");
  if (::pipe(wake_) != 0) return fail("pipe");
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void ScriptedPeer::Serve() {
  Bytes pending;
  uint8_t chunk[4096];
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got <= 0) continue;
    pending.insert(pending.end(), chunk, chunk + got);
    // One read may bring several frames or part of one; what is incomplete stays pending. The
    // length is worked out anew each time because the frame just answered may have changed the
    // block length.
    for (size_t length = FrameLength(pending); length > 0 && length <= pending.size();
         length = FrameLength(pending)) {
      Bytes frame(pending.begin(), pending.begin() + static_cast<long>(length));
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
      ++framesSeen_;
      // High nibble D with bit 2 set is a read: 0xDC and 0xD7 both mask to 0xD4, while 0xD8 gives
      // 0xD0, a write.
      const bool isRead = (frame[0] & 0xF4) == 0xD4;
      if (isRead) ++readsSeen_;
      Bytes reply = Answer(frame);
      // A read reply holds at least its lead byte, so there is always one to drop. Counts start at
      // 1, which leaves a script value of 0 as "off".
      if (isRead && readsSeen_ == script_.shortReplyOnRead) reply.pop_back();
      const bool silent = framesSeen_ == script_.silentOnFrame ||
                          (script_.silentFrom != 0 && framesSeen_ >= script_.silentFrom);
      // Only the reply is suppressed: Answer has already applied the frame to the registers, and
      // surplus bytes can still follow.
      if (silent) reply.clear();
      const bool surplus = framesSeen_ == script_.surplusOnFrame;
      if (surplus) {
        reply.insert(reply.begin(), script_.surplusBefore.begin(), script_.surplusBefore.end());
        if (script_.surplusAfterMs == 0) {
          reply.insert(reply.end(), script_.surplusAfter.begin(), script_.surplusAfter.end());
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Surplus sent later in a write of its own is not part of the logged reply.
        log_.push_back({frame, reply});
      }
      Send(reply, isRead && readsSeen_ == script_.trickleRead);
      if (surplus && script_.surplusAfterMs != 0) {
        // The pause holds up the serving thread, so frames arriving meanwhile wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(script_.surplusAfterMs));
        WriteAll(master_, script_.surplusAfter.data(), script_.surplusAfter.size());
      }
    }
  }
}

// Bytes in the frame that starts the pending input; a byte that starts no
// frame of the protocol stands alone.
size_t ScriptedPeer::FrameLength(const Bytes& pending) const {
  if (pending.empty()) return 0;
  const uint8_t command = pending[0];
  // A read command carries no data, so it is one byte long, like a byte outside the protocol.
  if ((command & 0xF0) != 0xD0 || (command & 0x04)) return 1;
  if (command & 0x08) return 3;
  // A block write has no length of its own but relies on the last 0x60xx control word: after
  // 0x6040 it is 1 + 2 * 64 = 129 bytes.
  return 1 + 2 * size_t{blockLength_};
}

Bytes ScriptedPeer::Answer(const Bytes& frame) {
  const uint8_t command = frame[0];
  if ((command & 0xF0) != 0xD0) return {};
  const uint8_t reg = command & 0x03;
  const uint32_t words = (command & 0x08) ? 1 : blockLength_;
  if (command & 0x04) {
    Bytes reply{script_.lead};
    for (uint32_t j = 0; j < words; ++j) {
      const uint16_t word = ReadRegister(reg);
      reply.push_back(static_cast<uint8_t>(word & 0xFF));
      reply.push_back(static_cast<uint8_t>(word >> 8));
    }
    return reply;
  }
  for (uint32_t j = 0; j < words; ++j) {
    // D8 03 60 gives the word 0x6003 for register 0, which sets the block length to 3.
    WriteRegister(reg, static_cast<uint16_t>(frame[1 + 2 * j] | (frame[2 + 2 * j] << 8)));
  }
  return {script_.ack};
}

void ScriptedPeer::WriteRegister(uint8_t reg, uint16_t word) {
  if (reg == 3) {
    request_.push_back(word);
    lastRegister3_ = word;
    return;
  }
  if (reg != 0) return;
  if (word >= 0x6000 && word <= 0x60FF) {
    blockLength_ = word - 0x6000u;
  } else if (word == 0x0000) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request_);
    }
    ++requestCount_;
    // The callback runs on the serving thread with the mutex released, so it may itself call
    // QueueRegister3 or read the log.
    answer_ = script_.mailbox(request_);
    answerPos_ = 0;
    pending_ = true;
    pollsLeft_ = script_.busyPolls;
    request_.clear();
  } else if (word == 0x1000) {
    pending_ = false;
    answer_.clear();
  } else if (word == 0x2B01) {
    request_.clear();  // a link-test word is no part of a request
  }
}

uint16_t ScriptedPeer::ReadRegister(uint8_t reg) {
  if (reg == 0) {
    if (!pending_ || script_.neverReady) return script_.busyStatus;
    // With busyPolls at 2, two polls return the busy status and the third returns 0x0001.
    if (pollsLeft_ > 0) {
      --pollsLeft_;
      return script_.busyStatus;
    }
    return 0x0001;
  }
  if (reg != 3) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!queued3_.empty()) {
      const uint16_t word = queued3_.front();
      queued3_.erase(queued3_.begin());
      return word;
    }
  }
  // Each read consumes one answer word. Once they run out, or with no answer pending, the last
  // word written comes back, which is the echo the link test looks for.
  if (pending_ && answerPos_ < answer_.size()) return answer_[answerPos_++];
  return lastRegister3_;
}

void ScriptedPeer::Send(const Bytes& reply, bool trickle) {
  if (!trickle) {
    WriteAll(master_, reply.data(), reply.size());
    return;
  }
  for (size_t i = 0; i < reply.size(); ++i) {
    // No pause comes before the first byte, so three bytes with a gap of 5 ms take about 10 ms.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(script_.trickleGapMs));
    WriteAll(master_, &reply[i], 1);
  }
}

std::vector<Exchange> ScriptedPeer::Exchanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

std::vector<Bytes> ScriptedPeer::Frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Bytes> frames;
  for (const Exchange& exchange : log_) frames.push_back(exchange.sent);
  return frames;
}

std::vector<Words> ScriptedPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedPeer::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  // requestCount_ keeps running, so after a clear it can exceed the number of stored requests.
  log_.clear();
  requests_.clear();
}

void ScriptedPeer::QueueRegister3(const Words& words) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued3_.insert(queued3_.end(), words.begin(), words.end());
}

}  // namespace unit_test
