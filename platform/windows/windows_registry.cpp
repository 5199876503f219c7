/*
 * Reads subkeys and text values from the Windows registry, and can stack two such readers into one
 * view. A registry reader keeps only its root: each call opens the key it needs and closes it on
 * return. The layered view owns both its parts, joins their subkey lists, and reads a value from
 * the first part if that has the key, else from the second. The view shared by the whole process
 * is layered this way and built at first use.
 */
#include "platform/windows/windows_registry.h"

#include <string>
#include <vector>

#include "platform/registry_views.h"

namespace platform {
namespace {

// Key paths here may end in a backslash; the registry calls want none.
std::string Trimmed(const std::string& path) {
  // A path of nothing but backslashes ends up empty, which opens the root itself.
  std::string out = path;
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// One open key, closed when it goes.
class OpenKey {
 public:
  OpenKey(HKEY root, const std::string& path) {
    // Every failure leaves a null key, so a key that may not be read looks the same as one that
    // does not exist.
    if (RegOpenKeyExA(root, Trimmed(path).c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The longest name and value the registry holds (characters and bytes).
constexpr DWORD kMaxKeyName = 255;
// ReadText answers NotText for anything larger, before it sets a buffer aside.
constexpr DWORD kMaxValueBytes = 64 * 1024;

class WindowsRegistry : public DeviceRegistry {
 public:
  explicit WindowsRegistry(HKEY root) : root_(root) {}

  bool KeyExists(const std::string& path) override { return OpenKey(root_, path).Get() != nullptr; }

  bool ListSubkeys(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    OpenKey key(root_, path);
    if (key.Get() == nullptr) return false;
    DWORD count = 0;
    if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    // The count is taken once, before the loop: a subkey added meanwhile may be missed, and one
    // removed ends the listing early without an error.
    for (DWORD i = 0; i < count; ++i) {
      char name[kMaxKeyName + 1];
      // Goes in as the buffer's size with the closing zero and comes back as the name's length
      // without it, so it is set anew in each round.
      DWORD length = sizeof name;
      const LONG status =
          RegEnumKeyExA(key.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;  // a subkey went meanwhile
      if (status != ERROR_SUCCESS) return false;
      names.emplace_back(name, length);
    }
    return true;
  }

  ValueResult ReadText(const std::string& keyPath, const std::string& name,
                       std::string& value) override {
    value.clear();
    OpenKey key(root_, keyPath);
    if (key.Get() == nullptr) return ValueResult::Missing;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call tells only type and size, so that the type is checked and the
    // buffer measured before the text is fetched.
    if (RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      return ValueResult::Missing;
    }
    // Variables such as %SystemRoot% in an expandable string are handed on as they stand.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ValueResult::NotText;
    if (size > kMaxValueBytes) return ValueResult::NotText;
    // "COM7" stored without its zero has size 4: the buffer gets 5 bytes, and the fifth ends the
    // text.
    std::vector<char> bytes(size + 1, '\0');
    // Tells the second call how much room there is; a value that has grown since fails there
    // instead of running over.
    DWORD got = size;
    if (RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(bytes.data()), &got) != ERROR_SUCCESS ||
        got > size) {
      return ValueResult::Missing;  // changed or went between the two reads
    }
    // The stored text need not carry its terminating zero; the buffer has one more.
    value.assign(bytes.data());
    return ValueResult::Ok;
  }

 private:
  HKEY root_;
};

class LayeredRegistry : public DeviceRegistry {
 public:
  LayeredRegistry(std::unique_ptr<DeviceRegistry> first, std::unique_ptr<DeviceRegistry> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  bool KeyExists(const std::string& path) override {
    return first_->KeyExists(path) || second_->KeyExists(path);
  }

  bool ListSubkeys(const std::string& path, std::vector<std::string>& names) override {
    std::vector<std::string> more;
    const bool inFirst = first_->ListSubkeys(path, names);
    const bool inSecond = second_->ListSubkeys(path, more);
    // The first part's names come before the second's, and a name that both have is listed twice.
    names.insert(names.end(), more.begin(), more.end());
    return inFirst || inSecond;
  }

  ValueResult ReadText(const std::string& keyPath, const std::string& name,
                       std::string& value) override {
    // The key decides, not the value: when the first part has the key but lacks the value, the
    // answer is Missing, even if the second part could supply it.
    if (first_->KeyExists(keyPath)) return first_->ReadText(keyPath, name, value);
    return second_->ReadText(keyPath, name, value);
  }

 private:
  std::unique_ptr<DeviceRegistry> first_;
  std::unique_ptr<DeviceRegistry> second_;
};

}  // namespace

std::unique_ptr<DeviceRegistry> MakeWindowsRegistry(HKEY root) {
  return std::make_unique<WindowsRegistry>(root);
}

std::unique_ptr<DeviceRegistry> MakeLayeredRegistry(std::unique_ptr<DeviceRegistry> first,
                                                    std::unique_ptr<DeviceRegistry> second) {
  return std::make_unique<LayeredRegistry>(std::move(first), std::move(second));
}

DeviceRegistry& SystemRegistry() {
  // Built once, even when several threads ask at the same time; the reference stays good until the
  // process's statics are destroyed.
  static const std::unique_ptr<DeviceRegistry> view =
      MakeLayeredRegistry(MakeWindowsRegistry(HKEY_LOCAL_MACHINE), MakeAddedPortsRegistry());
  return *view;
}

}  // namespace platform
