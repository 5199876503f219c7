#pragma once
// The read-only key tree that port discovery walks, in the shape of the
// registry it stands for:
//   SYSTEM\CurrentControlSet\Enum\USB\Vid_vvvv&Pid_pppp\            one subkey per device
//   ...\<instance>\Device Parameters\   value "PortName" = "COMn"
// Paths use single backslashes; a trailing backslash is allowed.
#include <memory>
#include <string>
#include <vector>

namespace platform {

class DeviceRegistry {
 public:
  virtual ~DeviceRegistry() = default;

  // True when the key exists and can be read.
  virtual bool KeyExists(const std::string& path) = 0;
  // Subkey names in the registry's order; false when the key is missing.
  virtual bool ListSubkeys(const std::string& path, std::vector<std::string>& names) = 0;

  enum class ValueResult { Ok, Missing, NotText };
  virtual ValueResult ReadText(const std::string& keyPath, const std::string& name,
                               std::string& value) = 0;
};

// The view discovery uses: the calling thread's own where a RegistryScope
// gave it one, else the process's, by default the system's view (USB
// devices found through libudev plus the added ports of port_names).
DeviceRegistry& CurrentRegistry();

// While it lives, discovery sees this view (not owned): in the whole
// process (nullptr: the system's view), or on the calling thread alone,
// ahead of the process's view (nullptr: none of its own; a program that
// runs one engine per thread shows each engine its own unit). The view it
// stood in for is back afterwards. A thread's scope ends on its thread.
class RegistryScope {
 public:
  enum class Reach { Process, Thread };
  RegistryScope(DeviceRegistry* view, Reach reach);
  ~RegistryScope();
  RegistryScope(const RegistryScope&) = delete;
  RegistryScope& operator=(const RegistryScope&) = delete;

 private:
  DeviceRegistry* previous_;
  Reach reach_;
};

// The system's view without libudev: only the added ports (for a port named
// on the command line, so that a real unit cannot take its place).
std::unique_ptr<DeviceRegistry> MakeAddedPortsRegistry();

// While it lives, the process's view is the one without libudev: discovery
// finds the simulated units or a port named on the command line, and no real
// unit can take their place.
class AddedPortsOnly {
 public:
  AddedPortsOnly();
  AddedPortsOnly(const AddedPortsOnly&) = delete;
  AddedPortsOnly& operator=(const AddedPortsOnly&) = delete;

 private:
  std::unique_ptr<DeviceRegistry> view_;
  RegistryScope scope_;
};

// An in-memory tree for tests of the discovery logic.
class MemoryRegistry : public DeviceRegistry {
 public:
  void AddKey(const std::string& path);
  void SetText(const std::string& keyPath, const std::string& name, const std::string& value);
  void SetNonText(const std::string& keyPath, const std::string& name);

  bool KeyExists(const std::string& path) override;
  bool ListSubkeys(const std::string& path, std::vector<std::string>& names) override;
  ValueResult ReadText(const std::string& keyPath, const std::string& name,
                       std::string& value) override;

  // Number of key accesses so far (tests check that none happened).
  int Accesses() const { return accesses_; }

 private:
  struct Value {
    std::string name;
    std::string text;
    bool isText;
  };
  struct Key {
    std::string path;  // normalised, no trailing backslash, lower case
    std::string name;  // last component as given
    std::vector<Value> values;
  };
  Key* Find(const std::string& path);
  std::vector<Key> keys_;  // in insertion order
  int accesses_ = 0;
};

}  // namespace platform
