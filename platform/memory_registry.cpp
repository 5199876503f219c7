/*
 * Holds a registry tree in memory as a flat list of keys, where the hierarchy exists only in the
 * path strings. Each key has a normalised path for comparing and its last component as first
 * spelled for listing. SetText and SetNonText fill the tree through AddKey; the queries search it
 * linearly and count themselves in accesses_, failed ones included.
 */
#include <cctype>

#include "platform/device_registry.h"

namespace platform {
namespace {

// Key paths compare without case and without a trailing backslash.
std::string Normalise(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  // tolower is undefined for negative values, hence the cast to unsigned char first.
  for (char c : path) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string LastComponent(const std::string& path) {
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  const size_t slash = trimmed.rfind('\\');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

MemoryRegistry::Key* MemoryRegistry::Find(const std::string& path) {
  const std::string wanted = Normalise(path);
  for (Key& key : keys_) {
    if (key.path == wanted) return &key;
  }
  return nullptr;
}

void MemoryRegistry::AddKey(const std::string& path) {
  // Every ancestor exists too, created before its children.
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
  size_t end = 0;
  // Each pass takes a longer prefix: A\B\C gives A, then A\B, then, with end at npos, the whole
  // path. An empty path adds nothing.
  while (end != std::string::npos) {
    end = trimmed.find('\\', end + 1);
    const std::string prefix = trimmed.substr(0, end);
    if (prefix.empty() || Find(prefix) != nullptr) continue;
    keys_.push_back(Key{Normalise(prefix), LastComponent(prefix), {}});
  }
}

void MemoryRegistry::SetText(const std::string& keyPath, const std::string& name,
                             const std::string& value) {
  AddKey(keyPath);
  Key* key = Find(keyPath);
  for (Value& v : key->values) {
    // An existing value is overwritten but keeps the spelling of its name.
    if (Normalise(v.name) == Normalise(name)) {
      v.text = value;
      v.isText = true;
      return;
    }
  }
  key->values.push_back(Value{name, value, true});
}

void MemoryRegistry::SetNonText(const std::string& keyPath, const std::string& name) {
  // SetText finds or creates the value; only its flag then has to change.
  SetText(keyPath, name, std::string());
  for (Value& v : Find(keyPath)->values) {
    if (Normalise(v.name) == Normalise(name)) v.isText = false;
  }
}

bool MemoryRegistry::KeyExists(const std::string& path) {
  ++accesses_;
  return Find(path) != nullptr;
}

bool MemoryRegistry::ListSubkeys(const std::string& path, std::vector<std::string>& names) {
  ++accesses_;
  names.clear();
  if (Find(path) == nullptr) return false;
  // The closing backslash keeps a sibling such as usb2 from matching the parent usb.
  const std::string parent = Normalise(path) + '\\';
  for (const Key& key : keys_) {
    if (key.path.size() > parent.size() && key.path.compare(0, parent.size(), parent) == 0 &&
        key.path.find('\\', parent.size()) == std::string::npos) {
      names.push_back(key.name);
    }
  }
  return true;
}

// value is left empty unless the result is Ok; a missing key and a missing value both give
// Missing.
DeviceRegistry::ValueResult MemoryRegistry::ReadText(const std::string& keyPath,
                                                     const std::string& name, std::string& value) {
  ++accesses_;
  value.clear();
  Key* key = Find(keyPath);
  if (key == nullptr) return ValueResult::Missing;
  for (const Value& v : key->values) {
    if (Normalise(v.name) != Normalise(name)) continue;
    if (!v.isText) return ValueResult::NotText;
    value = v.text;
    return ValueResult::Ok;
  }
  return ValueResult::Missing;
}

}  // namespace platform
