/*
 * Counts four system calls by standing between the callers and the real functions, passing
 * arguments and results through unchanged. A caller takes CountedSyscalls before and after some
 * work and subtracts.
 */
#include "syscall_count.h"

#include <poll.h>
#include <sys/types.h>

namespace {
// Being per thread, the counters need no lock, and a thread sees its own calls alone.
thread_local bench::SyscallCounts counts;
}  // namespace

extern "C" {
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_poll(pollfd* fds, nfds_t n, int timeoutMs);
int __real_ioctl(int fd, unsigned long request, void* argument);

ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  // Counted before the call, so failed calls count too.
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

// Every ioctl of ours takes at most one argument, a pointer or nothing.
int __wrap_ioctl(int fd, unsigned long request, void* argument) {
  ++counts.ioctl;
  return __real_ioctl(fd, request, argument);
}
}

namespace bench {

SyscallCounts CountedSyscalls() { return counts; }

}  // namespace bench
