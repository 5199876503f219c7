/*
 * Gives numbers to ports added at run time and finds a device path by number. Numbers from 1 up to
 * kFirstAddedPort go to SystemPortPath; higher ones are looked up in one table, which tableMutex
 * guards and which stays sorted without duplicates because AddPort alone inserts. AddedPorts hands
 * out a copy, so its caller needs no lock.
 */
#include "platform/port_names.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

std::mutex tableMutex;

std::vector<AddedPort>& Table() {
  static std::vector<AddedPort> table;  // kept sorted by number
  return table;
}

}  // namespace

std::string PortDevicePath(uint16_t number) {
  if (number == 0) return std::string();
  if (number < kFirstAddedPort) return SystemPortPath(number);
  std::lock_guard<std::mutex> lock(tableMutex);
  for (const AddedPort& port : Table()) {
    if (port.number == number) return port.path;
  }
  return std::string();
}

uint16_t AddPort(const std::string& path, uint16_t vid, uint16_t pid, const std::string& instance) {
  std::lock_guard<std::mutex> lock(tableMutex);
  std::vector<AddedPort>& table = Table();
  // The lowest free number: past the end while the table has no gap,
  // else the first gap (the table is sorted).
  uint32_t number = kFirstAddedPort + static_cast<uint32_t>(table.size());
  auto at = table.end();
  // The table has a gap exactly when its last number is not the first possible one plus size minus
  // one. With offsets 0, 1 and 3 taken, the size gives 3 but the last plus one is 4, so the scan
  // runs and stops at 2, just before the entry of 3.
  if (!table.empty() && table.back().number + 1u != number) {
    number = kFirstAddedPort;
    at = table.begin();
    while (at != table.end() && at->number == number) {
      ++number;
      ++at;
    }
  }
  // The 32-bit number can pass 65535 without wrapping; 0 then says that no number was free.
  if (number > UINT16_MAX) return 0;
  AddedPort port{static_cast<uint16_t>(number), path, instance, vid, pid};
  if (port.instance.empty()) port.instance = "added-port-" + std::to_string(number);
  table.insert(at, port);
  return port.number;
}

void RemovePort(uint16_t number) {
  std::lock_guard<std::mutex> lock(tableMutex);
  std::vector<AddedPort>& table = Table();
  table.erase(std::remove_if(table.begin(), table.end(),
                             [number](const AddedPort& p) { return p.number == number; }),
              table.end());
}

void ClearAddedPorts() {
  std::lock_guard<std::mutex> lock(tableMutex);
  Table().clear();
}

std::vector<AddedPort> AddedPorts() {
  std::lock_guard<std::mutex> lock(tableMutex);
  return Table();
}

}  // namespace platform
