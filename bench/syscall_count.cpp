#include "syscall_count.h"

#include <poll.h>
#include <sys/types.h>

namespace {
thread_local bench::SyscallCounts counts;
}  // namespace

extern "C" {
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_poll(pollfd* fds, nfds_t n, int timeoutMs);

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  ++counts.read;
  return __real_read(fd, buffer, count);
}

ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
  ++counts.write;
  return __real_write(fd, buffer, count);
}

int __wrap_poll(pollfd* fds, nfds_t n, int timeoutMs) {
  ++counts.poll;
  return __real_poll(fds, n, timeoutMs);
}
}

namespace bench {

SyscallCounts CountedSyscalls() { return counts; }

}  // namespace bench
