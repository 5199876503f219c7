#pragma once
// The cases of the fault matrix run one after the other, each reported on
// a line of its own: "ok" or "FAIL", its name and a summary (the runs' exit
// statuses and times), and under a failure what did not hold.
#include <chrono>
#include <functional>
#include <string>

namespace matrix {

// What one attempt at a case tells.
struct Attempt {
  std::string failure;  // empty when every check held
  std::string summary;
  // False when the fault never struck (the run ended before it, a reply
  // late on a busy machine): the attempt tested nothing.
  bool reached = true;
};

class MatrixRun {
 public:
  explicit MatrixRun(std::string only) : only_(std::move(only)) {}

  // Runs the case unless --only leaves it out. An attempt whose fault never
  // struck is made again, twice at most; a case that never gets there fails.
  void Case(const std::string& name, const std::function<Attempt()>& attempt);
  // A failure outside a case (a reference run that did not pass).
  void Broken(const std::string& what);

  int Cases() const { return cases_; }
  int Failed() const { return failed_; }

 private:
  std::string only_;
  int cases_ = 0;
  int failed_ = 0;
};

// Milliseconds from then to now.
long MillisSince(std::chrono::steady_clock::time_point then);

}  // namespace matrix
