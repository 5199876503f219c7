#pragma once
// The console program's standard streams: whether one is an interactive
// terminal, unbuffered writes, one answer line from the input. Streams are
// the C library's descriptors: 0 input, 1 output, 2 error, or another one
// it gave (a pipe, in tests).
#include <cstddef>
#include <string>

namespace platform {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// True when fd is an interactive terminal: a tty on Linux, a console on
// Windows (where neither a pipe, a file nor the NUL device is one).
bool IsTerminal(int fd);

// Writes all size bytes to fd at once, unbuffered, going on after an
// interrupted call. False when the output is gone (a reader that closed its
// pipe, a full disk); part of the bytes may have been written by then. On
// Windows the standard streams are in text mode: a line feed goes out as
// CR LF.
bool WriteAll(int fd, const char* data, size_t size);

// Reads one line from fd up to its line feed, which is not kept; only its
// first `keep` characters are kept, the rest is read and dropped. False at
// the end of the input (or on a read error) before any character came.
// ended, where given, tells whether a line feed ended the line (rather than
// the end of the input).
bool ReadLine(int fd, std::string& line, size_t keep, bool* ended = nullptr);

// A reader of the output that goes away must not end the program: on Linux
// SIGPIPE is ignored from here on (writes then fail with EPIPE); Windows has
// no such signal.
void IgnoreBrokenPipe();

// The system's own read and write behind the two above (one per platform
// folder): bytes moved, 0 at the end, -1 with errno on failure.
long SystemWrite(int fd, const char* data, size_t size);
long SystemRead(int fd, char* data, size_t size);

}  // namespace platform
