#include <io.h>
#include <windows.h>

#include <climits>

#include "platform/console.h"

namespace platform {

// The C library's isatty also says yes for the NUL device; a console is
// what has a console mode.
bool IsTerminal(int fd) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

long SystemWrite(int fd, const char* data, size_t size) {
  return _write(fd, data, size > INT_MAX ? INT_MAX : static_cast<unsigned>(size));
}

// A console hands a line over with CR LF; text mode makes it a line feed.
long SystemRead(int fd, char* data, size_t size) {
  return _read(fd, data, size > INT_MAX ? INT_MAX : static_cast<unsigned>(size));
}

void IgnoreBrokenPipe() {}

}  // namespace platform
