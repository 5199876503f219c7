#pragma once
// Which other processes hold a device node open, for telling an operator
// who keeps a serial port busy. Only what this user may see without extra
// rights is found: the lock table, and the open files of the user's own
// processes.
#include <string>
#include <vector>

namespace platform {

struct DeviceHolder {
  int pid = 0;
  std::string name;  // the program's name as the system keeps it, control characters replaced
};

// The processes other than this one that hold path: first those whose lock
// on it the system lists, else those found with it open; empty when none
// can be found.
std::vector<DeviceHolder> FindDeviceHolders(const std::string& path);

}  // namespace platform
