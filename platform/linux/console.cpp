/*
 * Maps the console calls onto POSIX; a failed read or write leaves errno set, which the shared
 * loops check for EINTR.
 */
#include <signal.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

long SystemWrite(int fd, const char* data, size_t size) { return ::write(fd, data, size); }

long SystemRead(int fd, char* data, size_t size) { return ::read(fd, data, size); }

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
