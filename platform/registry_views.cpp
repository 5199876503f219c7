#include "platform/registry_views.h"

#include <atomic>
#include <cstdio>

#include "platform/port_names.h"

namespace platform {
namespace {

// A view whose tree is filled anew for every question.
class SnapshotRegistry : public DeviceRegistry {
 public:
  explicit SnapshotRegistry(SystemDevices addSystem) : addSystem_(addSystem) {}

  bool KeyExists(const std::string& path) override { return Snapshot().KeyExists(path); }
  bool ListSubkeys(const std::string& path, std::vector<std::string>& names) override {
    return Snapshot().ListSubkeys(path, names);
  }
  ValueResult ReadText(const std::string& keyPath, const std::string& name,
                       std::string& value) override {
    return Snapshot().ReadText(keyPath, name, value);
  }

 private:
  MemoryRegistry Snapshot() const {
    MemoryRegistry tree;
    if (addSystem_ != nullptr) addSystem_(tree);
    AddAddedPorts(tree);
    return tree;
  }
  SystemDevices addSystem_;
};

std::atomic<DeviceRegistry*> installed{nullptr};
thread_local DeviceRegistry* threadView = nullptr;

}  // namespace

std::string UsbDeviceKey(uint16_t vid, uint16_t pid) {
  char key[64];
  std::snprintf(key, sizeof key, "SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_%04x&Pid_%04x", vid,
                pid);
  return key;
}

void AddInstance(MemoryRegistry& tree, uint16_t vid, uint16_t pid, const std::string& instance,
                 const std::optional<std::string>& portName) {
  const std::string device = UsbDeviceKey(vid, pid) + '\\';
  std::string name = instance;
  for (int n = 2; tree.KeyExists(device + name); ++n) name = instance + '&' + std::to_string(n);
  const std::string parameters = device + name + "\\Device Parameters";
  tree.AddKey(parameters);
  if (portName) tree.SetText(parameters, "PortName", *portName);
}

void AddAddedPorts(MemoryRegistry& tree) {
  for (const AddedPort& port : AddedPorts()) {
    AddInstance(tree, port.vid, port.pid, port.instance, "COM" + std::to_string(port.number));
  }
}

DeviceRegistry& CurrentRegistry() {
  if (threadView != nullptr) return *threadView;
  DeviceRegistry* chosen = installed.load();
  return chosen != nullptr ? *chosen : SystemRegistry();
}

void SetCurrentRegistry(DeviceRegistry* registry) { installed = registry; }

void SetThreadRegistry(DeviceRegistry* registry) { threadView = registry; }

std::unique_ptr<DeviceRegistry> MakeSnapshotRegistry(SystemDevices addSystem) {
  return std::make_unique<SnapshotRegistry>(addSystem);
}

std::unique_ptr<DeviceRegistry> MakeAddedPortsRegistry() { return MakeSnapshotRegistry(nullptr); }

AddedPortsOnly::AddedPortsOnly() : view_(MakeAddedPortsRegistry()) { SetCurrentRegistry(view_.get()); }

AddedPortsOnly::~AddedPortsOnly() { SetCurrentRegistry(nullptr); }

}  // namespace platform
