/*
 * Forks and executes the programs a benchmark needs: a simulator that keeps running while its
 * units are used, and a program measured from before its fork until it is reaped. The simulator's
 * stdout is a pipe: Start takes one terminal path a line from it, then leaves the rest to a
 * thread. That thread ends when the pipe does, so the child has to be ended before the thread is
 * joined.
 */
#include "bench/bench_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "bench/cpu_time.h"

namespace bench {

std::string BinDir(const char* argv0) {
  char self[4096];
  // readlink writes no terminating zero, so the string is built from the length n.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool SimProcess::Start(const std::string& program, const std::vector<std::string>& flags, size_t units) {
  int out[2];
  if (pipe(out) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<std::string> args = flags;
    if (units > 1) args.insert(args.begin(), {"--units", std::to_string(units)});
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // With its own copy of the write end open, the parent would never see the end of the pipe, and a
  // child that died early would leave the loop below waiting.
  close(out[1]);
  std::string line;
  char c;
  while (paths_.size() < units && read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
    } else {
      paths_.push_back(line);
      line.clear();
    }
  }
  drain_ = std::thread([fd = out[0]] {
    char buffer[256];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  });
  return paths_.size() == units;
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (drain_.joinable()) drain_.join();
}

Measured RunMeasured(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Measured measured;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 yields the usage of this one child; on failure the defaults stand, with status -1. A
  // program that could not be executed shows as 127.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return measured;
  measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measured.cpuSeconds = CpuSeconds(usage);
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return measured;
}

}  // namespace bench
