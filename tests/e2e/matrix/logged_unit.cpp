/*
 * Starts the simulated unit with logging on and answers the later queries from its log file. Start
 * sets the path they read, so it comes first; each query reads the file afresh.
 */
#include "logged_unit.h"

#include <sys/stat.h>

#include <ctime>

#include "testkit/temp_dir.h"
#include "testkit/update_checks.h"

namespace matrix {

std::vector<std::string> BlankUnitFlags(const std::string& statePath) {
  return {"--variant", "ferro", "--flash", "blank", "--build", "12", "--state", statePath};
}

bool LoggedUnit::Start(const std::vector<std::string>& flags, const std::string& logPath, std::string* error) {
  log_ = logPath;
  std::vector<std::string> logged = {"--log", logPath};
  logged.insert(logged.end(), flags.begin(), flags.end());
  return process_.Start(logged, *error);
}

long LoggedUnit::SinceLastFrameMs() const {
  struct stat st {};
  if (::stat(log_.c_str(), &st) != 0) return -1;
  // File times are wall-clock times, so a steady clock could not be compared with them.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The nanosecond part may be negative: from 4.9 s to 5.1 s is 1000 - 800 = 200 ms.
  return (now.tv_sec - st.st_mtim.tv_sec) * 1000 + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
}

bool LoggedUnit::FaultInjected() const {
  const std::string log = kqtest::ReadFile(log_);
  return log.find("(injected)") != std::string::npos || log.find("(unit hung)") != std::string::npos;
}

std::string LoggedUnit::LogTail(size_t count) const { return kqtest::Tail(kqtest::ReadFile(log_), count); }

}  // namespace matrix
