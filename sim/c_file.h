#pragma once
// A stdio file closed with its owner.
#include <cstdio>
#include <memory>

namespace kqsim {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using CFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace kqsim
