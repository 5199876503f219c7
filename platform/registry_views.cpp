/*
 * Chooses the device registry that readers see and builds views that are filled anew for each
 * question. CurrentRegistry prefers this thread's view, then the process-wide one, then the
 * system's. A RegistryScope sets one of the first two and puts the former back when it ends, so
 * scopes of the same reach must end in reverse order.
 */
#include "platform/registry_views.h"

#include <atomic>

#include "platform/port_names.h"
#include "platform/registry_layout.h"

namespace platform {
namespace {

// The added ports of port_names, each with PortName "COM<number>".
void AddAddedPorts(MemoryRegistry& tree) {
  for (const AddedPort& port : AddedPorts()) {
    AddInstance(tree, port.vid, port.pid, port.instance, port.number);
  }
}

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
  // Two questions in a row may see different devices, so a key just listed can be missing at the
  // next read. The system's devices go in first, so where names clash under the same identifiers
  // the added port gets the "&2".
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

DeviceRegistry& CurrentRegistry() {
  if (threadView != nullptr) return *threadView;
  DeviceRegistry* chosen = installed.load();
  return chosen != nullptr ? *chosen : SystemRegistry();
}

RegistryScope::RegistryScope(DeviceRegistry* view, Reach reach) : reach_(reach) {
  if (reach == Reach::Process) {
    previous_ = installed.exchange(view);
  } else {
    previous_ = threadView;
    threadView = view;
  }
}

RegistryScope::~RegistryScope() {
  if (reach_ == Reach::Process) {
    installed = previous_;
  } else {
    // Restores this thread's view, so the scope must end on the thread that began it.
    threadView = previous_;
  }
}

std::unique_ptr<DeviceRegistry> MakeSnapshotRegistry(SystemDevices addSystem) {
  return std::make_unique<SnapshotRegistry>(addSystem);
}

std::unique_ptr<DeviceRegistry> MakeAddedPortsRegistry() { return MakeSnapshotRegistry(nullptr); }

AddedPortsOnly::AddedPortsOnly()
    : view_(MakeAddedPortsRegistry()), scope_(view_.get(), RegistryScope::Reach::Process) {}

}  // namespace platform
