#pragma once
// A registry key of the test's own below HKEY_CURRENT_USER, deleted with
// everything in it when the test ends; keys and values are entered below it
// by path, as the registry's own tools would.
#include <windows.h>

#include <string>

namespace wintest {

class ScratchKey {
 public:
  ScratchKey() {
    path_ = "Software\\KqFlashTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    ok_ = RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &root_, nullptr) == ERROR_SUCCESS;
  }
  ~ScratchKey() {
    if (!ok_) return;
    RegCloseKey(root_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
  }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  bool Ok() const { return ok_; }
  HKEY Root() const { return root_; }

  bool AddKey(const std::string& path) { return SetRaw(path, nullptr, REG_NONE, nullptr, 0); }
  bool SetText(const std::string& path, const char* name, const std::string& text) {
    return SetRaw(path, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
  }
  bool SetDword(const std::string& path, const char* name, DWORD value) {
    return SetRaw(path, name, REG_DWORD, &value, sizeof value);
  }
  // Creates the key and, with a name, stores the bytes as a value of that type.
  bool SetRaw(const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool stored = name == nullptr ||
                        RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) ==
                            ERROR_SUCCESS;
    RegCloseKey(key);
    return stored;
  }

 private:
  std::string path_;
  HKEY root_ = nullptr;
  bool ok_ = false;
};

}  // namespace wintest
