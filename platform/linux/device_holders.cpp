// /proc/locks lists every flock with its holder to any user; /proc/<pid>/fd
// shows the open files of this user's processes (all of them to root).
#include "platform/device_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace platform {
namespace {

// At most this many holders are named: more say nothing new.
constexpr size_t kMostHolders = 4;

struct CloseDir {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Directory = std::unique_ptr<DIR, CloseDir>;

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string ProgramName(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  // Any process may name itself anything: keep terminal controls out.
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name.empty() ? "?" : name;
}

void AddHolder(std::vector<DeviceHolder>& holders, int pid) {
  if (pid <= 0 || pid == ::getpid() || holders.size() >= kMostHolders) return;
  for (const DeviceHolder& h : holders) {
    if (h.pid == pid) return;
  }
  holders.push_back(DeviceHolder{pid, ProgramName(pid)});
}

// Lines such as "1: FLOCK  ADVISORY  WRITE 4242 00:19:6 0 EOF": the pid and
// the locked file's device (hexadecimal major:minor) and inode. Waiters
// ("1: -> FLOCK ...") hold nothing.
void HoldersFromLocks(const struct stat& node, std::vector<DeviceHolder>& holders) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, kind, advisory, mode, file;
    int pid = 0;
    if (!(fields >> id >> kind >> advisory >> mode >> pid >> file) || kind == "->") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (major == major(node.st_dev) && minor == minor(node.st_dev) && inode == node.st_ino) {
      AddHolder(holders, pid);
    }
  }
}

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

bool HasOpen(const std::string& fdDir, const struct stat& node) {
  Directory fds(opendir(fdDir.c_str()));
  if (!fds) return false;  // another user's process: not ours to see
  while (dirent* entry = readdir(fds.get())) {
    struct stat target {};
    if (entry->d_name[0] == '.' || stat((fdDir + entry->d_name).c_str(), &target) != 0) continue;
    if (SameFile(node, target)) return true;
  }
  return false;
}

void HoldersFromOpenFiles(const struct stat& node, std::vector<DeviceHolder>& holders) {
  Directory proc(opendir("/proc"));
  if (!proc) return;
  while (dirent* entry = readdir(proc.get())) {
    if (!IsPid(entry->d_name)) continue;
    const std::string fdDir = std::string("/proc/") + entry->d_name + "/fd/";
    if (HasOpen(fdDir, node)) AddHolder(holders, std::atoi(entry->d_name));
  }
}

}  // namespace

std::vector<DeviceHolder> FindDeviceHolders(const std::string& path) {
  std::vector<DeviceHolder> holders;
  struct stat node {};
  if (path.empty() || ::stat(path.c_str(), &node) != 0) return holders;
  HoldersFromLocks(node, holders);
  if (holders.empty()) HoldersFromOpenFiles(node, holders);
  return holders;
}

}  // namespace platform
