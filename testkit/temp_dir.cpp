/*
 * Creates a uniquely named directory under /tmp, deletes it with its contents at destruction, and
 * reads whole files as unconverted bytes.
 */
#include "testkit/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kqtest {

TempDir::TempDir() {
  char pattern[] = "/tmp/kq-e2e-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  path_ = made ? made : "";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Empty means mkdtemp failed: there is nothing to remove.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kqtest
