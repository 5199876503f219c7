/*
 * Builds whole writes and line reads on SystemWrite and SystemRead, repeating calls that a signal
 * interrupted.
 */
#include "platform/console.h"

#include <cerrno>

namespace platform {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const long n = SystemWrite(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadLine(int fd, std::string& line, size_t keep, bool* ended) {
  line.clear();
  bool any = false;
  if (ended != nullptr) *ended = false;
  for (;;) {
    char c = 0;
    // One byte at a time, so nothing behind the line feed is taken from the next reader of fd.
    const long n = SystemRead(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') {
      if (ended != nullptr) *ended = true;
      return true;
    }
    if (line.size() < keep) line += c;
  }
}

}  // namespace platform
