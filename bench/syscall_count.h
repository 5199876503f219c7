#pragma once
// The system calls the programmer makes on its line, counted: the benchmark
// is linked with -Wl,--wrap=read,--wrap=write,--wrap=poll,--wrap=ioctl, so
// every call of these from our own code (the serial device included) passes
// through here. ioctl is the count of queued bytes before a flash block.
// Counted per thread; the benchmark reads the main thread's counts around
// the programmer's own transfer.
#include <cstdint>

namespace bench {

struct SyscallCounts {
  uint64_t read = 0;
  uint64_t write = 0;
  uint64_t poll = 0;
  uint64_t ioctl = 0;
  uint64_t Total() const { return read + write + poll + ioctl; }
};

SyscallCounts CountedSyscalls();

inline SyscallCounts operator-(const SyscallCounts& a, const SyscallCounts& b) {
  return {a.read - b.read, a.write - b.write, a.poll - b.poll, a.ioctl - b.ioctl};
}

}  // namespace bench
