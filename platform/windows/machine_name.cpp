/*
 * Reads the computer's NetBIOS name, or gives an empty string when the system refuses.
 */
#include "platform/machine_name.h"

#include <windows.h>

namespace platform {

std::string MachineName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return std::string();
  return std::string(name, size);
}

}  // namespace platform
