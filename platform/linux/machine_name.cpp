/*
 * Gives the host name, or empty text on failure; the last zeroed byte ends it.
 */
#include "platform/machine_name.h"

#include <unistd.h>

namespace platform {

std::string MachineName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

}  // namespace platform
