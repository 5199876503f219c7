#pragma once
// The one loop that writes bytes to a descriptor until all are gone, and
// the platform's descriptor owner under the simulated unit's name.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/linux/unique_fd.h"

namespace kqsim {

using platform::UniqueFd;

// Writes all n bytes: at offset (pwrite) when it is 0 or more, else where the
// descriptor stands. An interrupted call is repeated; a non-blocking
// descriptor without room is waited on for at most waitMs each time. False,
// with errno set, when not all bytes could go (nobody reads, the peer has
// gone, the disk is full).
bool WriteAll(int fd, const uint8_t* bytes, size_t n, off_t offset = -1, int waitMs = 0);

}  // namespace kqsim
