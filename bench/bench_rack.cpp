// A rack updated at once: eight blank units, each on a kq-unit-sim terminal
// paced at 230400 bit/s (the units sleep through the line time, so that eight
// of them fit on few processors), programmed and verified by one
// kq-flash-cli --all; and one such unit alone, in the same run and at the
// same pacing. Prints both times, their ratio (target: at most 1.10) and the
// programmer's CPU time per unit. kq-unit-sim and kq-flash-cli are taken
// from beside this program.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kTargetRatio = 1.10;

std::string BinDir(const char* argv0) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : argv0;
  return self.substr(0, self.rfind('/'));
}

// kq-unit-sim --units n, blank and paced; its terminals' paths.
struct SimProcess {
  pid_t pid = -1;
  std::vector<std::string> paths;

  bool Start(const std::string& bin, int units) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string count = std::to_string(units);
      const std::string program = bin + "/kq-unit-sim";
      execl(program.c_str(), program.c_str(), "--units", count.c_str(), "--flash", "blank", "--build", "12",
            "--pace-sleep", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[256];
    while (static_cast<int>(paths.size()) < units && fgets(line, sizeof line, lines) != nullptr) {
      line[strcspn(line, "\n")] = '\0';
      paths.push_back(line);
    }
    fclose(lines);
    return static_cast<int>(paths.size()) == units;
  }
  ~SimProcess() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

struct Measured {
  double seconds = 0;
  double cpuSeconds = 0;  // the programmer's, user and system
  int status = -1;
};

// One kq-flash-cli --all --yes over the ports, its output thrown away.
Measured UpdateAll(const std::string& bin, const std::vector<std::string>& ports) {
  const std::string program = bin + "/kq-flash-cli";
  std::vector<std::string> args = {program, "--all", "--yes", "--quiet", "--variant", "ferro"};
  for (const std::string& port : ports) {
    args.push_back("--port");
    args.push_back(port);
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Measured measured;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  measured.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return measured;
}

bool Run(const std::string& bin, int units, Measured& measured) {
  SimProcess sims;
  if (!sims.Start(bin, units)) {
    std::fprintf(stderr, "bench_rack: kq-unit-sim did not start\n");
    return false;
  }
  measured = UpdateAll(bin, sims.paths);
  if (measured.status != 0) {
    std::fprintf(stderr, "bench_rack: the update of %d unit(s) ended with status %d\n", units, measured.status);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int units = 8;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--units") == 0 && i + 1 < argc) {
      units = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_rack [--units N]   (N from 2 to 32, default 8)\n");
      return 64;
    }
  }
  if (units < 2 || units > 32) return 64;
  const std::string bin = BinDir(argv[0]);
  Measured one, rack;
  std::printf("blank units paced at 230400 bit/s, sleeping through the line time; whole update (check,\n"
              "erase, program, verify) by kq-flash-cli --all --yes\n");
  std::fflush(stdout);
  if (!Run(bin, 1, one)) return 1;
  std::printf("  1 unit alone   %7.2f s   programmer CPU %6.2f s\n", one.seconds, one.cpuSeconds);
  std::fflush(stdout);
  if (!Run(bin, units, rack)) return 1;
  const double ratio = rack.seconds / one.seconds;
  std::printf("  %d units at once %6.2f s   programmer CPU %6.2f s, %.2f s per unit\n", units, rack.seconds,
              rack.cpuSeconds, rack.cpuSeconds / units);
  std::printf("  ratio %.3f (target <= %.2f: %s)\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
  return 0;
}
