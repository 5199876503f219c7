/*
 * Runs each selected case through its callback, repeating attempts that tested nothing, then
 * prints and tallies the outcome.
 */
#include "matrix_run.h"

#include <cstdio>

namespace matrix {

void MatrixRun::Case(const std::string& name, const std::function<Attempt()>& attempt) {
  if (!only_.empty() && name.find(only_) == std::string::npos) return;
  ++cases_;
  Attempt result;
  for (int tries = 0; tries < 3; ++tries) {
    result = attempt();
    if (result.reached) break;
    std::printf("     (again: %s)\n", result.failure.c_str());
  }
  // The failure text alone decides: an attempt that leaves reached false must also fill failure,
  // or its case counts as ok.
  std::printf("%-4s %s  (%s)\n", result.failure.empty() ? "ok" : "FAIL", name.c_str(), result.summary.c_str());
  if (result.failure.empty()) return;
  ++failed_;
  std::printf("     %s\n", result.failure.c_str());
}

void MatrixRun::Broken(const std::string& what) {
  // cases_ stays as it is, so Failed() can exceed Cases().
  ++failed_;
  std::printf("FAIL %s\n", what.c_str());
}

long MillisSince(std::chrono::steady_clock::time_point then) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - then).count());
}

}  // namespace matrix
