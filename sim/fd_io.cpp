/*
 * Pushes a whole buffer into a descriptor, carrying on after short writes.
 */
#include "sim/fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kqsim {

bool WriteAll(int fd, const uint8_t* bytes, size_t n, off_t offset, int waitMs) {
  while (n > 0) {
    const ssize_t written = offset >= 0 ? ::pwrite(fd, bytes, n, offset) : ::write(fd, bytes, n);
    if (written > 0) {
      bytes += written;
      n -= static_cast<size_t>(written);
      if (offset >= 0) offset += written;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      pollfd room = {fd, POLLOUT, 0};
      if (::poll(&room, 1, waitMs) > 0) continue;
      // The poll may have been interrupted and left EINTR; the caller sees EAGAIN either way.
      errno = EAGAIN;
      return false;
    }
    // A write of 0 bytes sets no errno.
    if (written == 0) errno = EIO;
    return false;
  }
  return true;
}

}  // namespace kqsim
