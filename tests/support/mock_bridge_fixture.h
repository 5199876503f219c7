#pragma once
// A GoogleTest fixture over a BridgeBed: the bridges it is made with are
// there when the test begins, and a step that cannot be done fails the test
// with its reason.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/mock_bridge.h"

namespace kqtest {

class BedTest : public ::testing::Test {
 protected:
  explicit BedTest(std::vector<Bridge> bridges = {}) : initial_(std::move(bridges)) {}
  template <size_t N>
  explicit BedTest(const Bridge (&bridges)[N]) : initial_(bridges, bridges + N) {}

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(bed.Start(initial_, error)) << error;
  }

  void Add(const std::vector<Bridge>& bridges) {
    for (const Bridge& b : bridges) {
      std::string error;
      ASSERT_TRUE(bed.Add(b, error)) << error;
    }
  }
  void Serve(int tty, const std::string& terminal) {
    std::string error;
    ASSERT_TRUE(bed.ServeFrom(tty, terminal, error)) << error;
  }

  BridgeBed bed;

 private:
  std::vector<Bridge> initial_;
};

}  // namespace kqtest
