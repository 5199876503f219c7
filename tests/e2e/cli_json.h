#pragma once
// The console program's JSON read back: one object a line, each of the
// schema's version, and device strings with their exact bytes.
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace clie2e {

using nlohmann::json;

// The lines of output read so far that are whole: a program still running
// may have written only part of its last line when it is looked at.
inline std::string WholeLines(const std::string& text) { return text.substr(0, text.rfind('\n') + 1); }

inline std::vector<json> JsonLines(const std::string& text) {
  std::vector<json> objects;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(json::accept(line)) << line;
    if (!json::accept(line)) continue;
    objects.push_back(json::parse(line));
    EXPECT_EQ(objects.back().value("version", 0), 2) << line;
  }
  return objects;
}

// The exact bytes of a device string: the text, or where the device reported
// no UTF-8, the hex beside it.
inline std::string DeviceBytes(const json& object, const std::string& key) {
  if (object.at(key).is_null()) return "";
  if (!object.contains(key + "_hex")) return object.at(key).get<std::string>();
  const std::string hex = object.at(key + "_hex").get<std::string>();
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The events of one kind, in order.
inline std::vector<json> EventsOf(const std::vector<json>& events, const std::string& name) {
  std::vector<json> found;
  for (const json& event : events) {
    if (event.value("event", "") == name) found.push_back(event);
  }
  return found;
}

}  // namespace clie2e
