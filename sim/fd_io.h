#pragma once
// A file descriptor owned by one object, and the one loop that writes bytes
// to a descriptor until all are gone.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kqsim {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Reset(int fd);
  void Close() { Reset(-1); }
  int Release();

 private:
  int fd_ = -1;
};

// Writes all n bytes: at offset (pwrite) when it is 0 or more, else where the
// descriptor stands. An interrupted call is repeated; a non-blocking
// descriptor without room is waited on for at most waitMs each time. False,
// with errno set, when not all bytes could go (nobody reads, the peer has
// gone, the disk is full).
bool WriteAll(int fd, const uint8_t* bytes, size_t n, off_t offset = -1, int waitMs = 0);

}  // namespace kqsim
