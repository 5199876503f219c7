// Port discovery over any device tree: instances with any names (a bridge's
// serial number may hold any bytes, of any length), PortName values of any
// length and bytes or of no text at all, and added ports with any paths and
// instance names; then discovery for every unit type and some device
// numbers, over the in-memory line of memory_serial_device.h (nothing real
// is opened).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory_serial_device.h"
#include "platform/debug_output.h"
#include "platform/device_registry.h"
#include "platform/port_names.h"
#include "platform/registry_layout.h"
#include "product/unit_variants.h"
#include "serial/Csilavcpport.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  // A length byte, then that many bytes (as many as are left).
  std::string Text() {
    size_t length = Byte();
    if (length > size_ - std::min(at_, size_)) length = size_ - std::min(at_, size_);
    std::string text(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The bridge of a unit type, or any identifiers.
void Identifiers(Input& in, uint16_t& vid, uint16_t& pid) {
  switch (in.Byte() % 4) {
    case 0: vid = kBridgeVid; pid = kBridgePid; break;
    case 1: vid = UNIT_VID; pid = kVariantFerro.productId; break;
    case 2: vid = UNIT_VID; pid = kVariantLumen.productId; break;
    default: vid = in.Word(); pid = in.Word(); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::SetTraceEnabled(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t how = in.Byte();
  platform::MemoryRegistry tree;
  std::vector<uint16_t> added;
  for (int records = 0; !in.Empty() && records < 64; ++records) {
    uint16_t vid = 0, pid = 0;
    const uint8_t kind = in.Byte() % 3;
    Identifiers(in, vid, pid);
    const std::string instance = in.Text();
    if (kind == 0) {
      const uint8_t port = in.Byte();
      std::optional<std::string> portName;
      if (port % 3 == 1) portName = in.Text();
      if (port % 3 == 2) portName = platform::PortName(in.Word());
      platform::AddInstance(tree, vid, pid, instance, portName);
    } else if (kind == 1) {
      tree.SetNonText(platform::ParametersKey(platform::UsbDeviceKey(vid, pid), instance), platform::kPortNameValue);
    } else {
      const uint16_t number = platform::AddPort(in.Text(), vid, pid, instance);
      if (number != 0) added.push_back(number);
    }
  }
  // The tree as given, or the view of the added ports as the programs build it.
  std::unique_ptr<platform::DeviceRegistry> view;
  if (how & 1) view = platform::MakeAddedPortsRegistry();
  const platform::RegistryScope scope(view ? view.get() : &tree, platform::RegistryScope::Reach::Process);
  fuzzline::SetOpenable(how & 2);
  fuzzline::SetScript(nullptr, 0);
  {
    CSilaVCPport port;
    for (int32_t type = 0; type <= 4; ++type) {
      for (int32_t device : {0, 1, 2, 3, 20, 21, -1}) port.OpenVCP(type, device);
    }
  }
  for (uint16_t number : added) platform::RemovePort(number);
  return 0;
}
