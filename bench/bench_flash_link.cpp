// Whole-image flash write and read through CKQ16port against the simulated
// unit in another process, next to the floor of this machine: the same frame
// sizes ping-ponged over a pseudo-terminal between two processes with no
// protocol logic at all. A paced run then compares with the line's wire time.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/cpu_time.h"
#include "images/images.h"
#include "syscall_count.h"
#include "platform/port_names.h"
#include "platform/unit_variants.h"
#include "unit/Ckq16port.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLineBitsPerSecond = 230400.0;
constexpr double kBitsPerByte = 10.0;

struct Exchange {
  uint16_t sent;
  uint16_t received;
};

struct Traffic {
  std::vector<Exchange> exchanges;
  uint64_t bytes = 0;
  static void Record(void* context, uint32_t sent, uint32_t received) {
    auto* traffic = static_cast<Traffic*>(context);
    traffic->exchanges.push_back({static_cast<uint16_t>(sent), static_cast<uint16_t>(received)});
    traffic->bytes += sent + received;
  }
};

struct Phase {
  double seconds = 0;
  double cpuSeconds = 0;
  bench::SyscallCounts calls;  // the programmer's, on its line
  Traffic traffic;
};

// The simulated unit as a child process; its terminal path is the first line
// it prints.
class SimProcess {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& flags) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& flag : flags) argv.push_back(const_cast<char*>(flag.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    // Anything it prints later is drained so that it never blocks on us.
    drain_ = std::thread([fd = out[0]] {
      char buffer[256];
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
      close(fd);
    });
    return !path_.empty();
  }
  ~SimProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (drain_.joinable()) drain_.join();
  }
  const std::string& Path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
  std::thread drain_;
};

// Erases the image sectors, then times a whole-image write and read.
bool RunImage(const std::string& simProgram, bool pace, Phase& write, Phase& read) {
  std::vector<std::string> flags{"--flash", "blank"};
  if (pace) flags.push_back("--pace");
  SimProcess sim;
  if (!sim.Start(simProgram, flags)) {
    std::fprintf(stderr, "cannot start %s\n", simProgram.c_str());
    return false;
  }
  const uint16_t number = platform::AddPort(sim.Path(), UNIT_VID, kVariantFerro.productId);
  CKQ16port port;
  bool ok = port.Connect(UnitFerro, 1) && port.EraseSectors(EraseSectorTable, kEraseSectorCount);
  std::vector<uint32_t> back(kImageWords, 0);
  for (Phase* phase : {&write, &read}) {
    if (!ok) break;
    phase->traffic.exchanges.reserve(40000);  // no allocation while timing
    port.SetExchangeObserver(&Traffic::Record, &phase->traffic);
    const double cpu = CpuSeconds();
    const bench::SyscallCounts calls = bench::CountedSyscalls();
    const Clock::time_point start = Clock::now();
    ok = phase == &write ? port.WriteFlash(0, ImageA, kImageWords)
                         : port.ReadFlash(0, back.data(), kImageWords);
    phase->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase->calls = bench::CountedSyscalls() - calls;
    phase->cpuSeconds = CpuSeconds() - cpu;
  }
  port.SetExchangeObserver(nullptr, nullptr);
  if (!ok) std::fprintf(stderr, "link failed: %s\n", port.GetErrorText());
  if (ok && std::memcmp(back.data(), ImageA, sizeof ImageA) != 0) {
    std::fprintf(stderr, "read-back differs from the image written\n");
    ok = false;
  }
  port.Disconnect();
  platform::RemovePort(number);
  return ok;
}

bool ReadExactly(int fd, uint8_t* buffer, size_t count) {
  while (count > 0) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteExactly(int fd, const uint8_t* buffer, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, buffer, count);
    if (n <= 0) return false;
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

struct FloorResult {
  double seconds = -1;  // negative when the measurement failed
  double cpuSeconds = 0;
};

// Holds bytes back to the line's pace the way the simulated unit does: a frame
// counts as arrived its wire time after it was read, a reply leaves its wire
// time later. Spins, so that sleeping adds no overshoot of its own.
class BarePacer {
 public:
  explicit BarePacer(bool on) : on_(on) {}
  void Pass(size_t bytes) {
    if (!on_) return;
    const Clock::time_point now = Clock::now();
    lineFree_ = std::max(lineFree_, now) + kByteTime * static_cast<long>(bytes);
    while (Clock::now() < lineFree_) {
    }
  }

 private:
  static constexpr std::chrono::nanoseconds kByteTime{
      static_cast<long>(1e9 * kBitsPerByte / kLineBitsPerSecond)};
  bool on_;
  Clock::time_point lineFree_{};
};

// The same exchanges, bare: the parent writes each frame on the terminal and
// reads the reply with plain blocking calls; a forked child answers on the
// master side, at the line's pace when `paced`.
FloorResult Floor(const std::vector<Exchange>& exchanges, bool paced = false) {
  FloorResult result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios raw{};
  if (slave < 0 || tcgetattr(slave, &raw) != 0) return result;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &raw);
  const pid_t child = fork();
  if (child < 0) return result;
  uint8_t buffer[2048] = {};
  if (child == 0) {
    close(slave);
    BarePacer pacer(paced);
    for (const Exchange& e : exchanges) {
      if (!ReadExactly(master, buffer, e.sent)) _exit(1);
      pacer.Pass(e.sent);
      pacer.Pass(e.received);
      if (!WriteExactly(master, buffer, e.received)) _exit(1);
    }
    // Closing the master at once could drop the last reply before it is read.
    while (::read(master, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
  }
  close(master);
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  bool ok = true;
  for (const Exchange& e : exchanges) {
    if (!WriteExactly(slave, buffer, e.sent) || !ReadExactly(slave, buffer, e.received)) {
      ok = false;
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.cpuSeconds = CpuSeconds() - cpu;
  close(slave);
  int status = 0;
  waitpid(child, &status, 0);
  if (ok && WIFEXITED(status) && WEXITSTATUS(status) == 0) result.seconds = seconds;
  return result;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

void ReportUnpaced(const char* name, const Phase& phase, const FloorResult& floor) {
  const double exchanges = static_cast<double>(phase.traffic.exchanges.size());
  const double cpuUs = phase.cpuSeconds / exchanges * 1e6;
  const double ratio = phase.seconds / floor.seconds;
  std::printf("unpaced %-5s  %7.3f s  %6.0f exchanges  %6.0f exchanges/s  CPU %5.2f us/exchange\n",
              name, phase.seconds, exchanges, exchanges / phase.seconds, cpuUs);
  std::printf("  system calls per exchange %4.2f (write %4.2f, poll %4.2f, read %4.2f, ioctl %5.3f)\n",
              phase.calls.Total() / exchanges, phase.calls.write / exchanges,
              phase.calls.poll / exchanges, phase.calls.read / exchanges,
              phase.calls.ioctl / exchanges);
  std::printf("  floor %7.3f s (its CPU %5.2f us/exchange)  elapsed/floor %5.2f\n", floor.seconds,
              floor.cpuSeconds / exchanges * 1e6, ratio);
  std::printf("  target CPU <= 10 us/exchange: %s; elapsed <= 1.25 x floor: %s\n",
              Verdict(cpuUs <= 10.0), Verdict(ratio <= 1.25));
}

// The fastest of several rounds of the programmer and of the floor, run in
// turn, so that a burst of load on a shared machine spoils no figure.
bool BestUnpaced(const std::string& sim, int rounds, Phase& write, Phase& read,
                 FloorResult& writeFloor, FloorResult& readFloor) {
  for (int round = 0; round < rounds; ++round) {
    Phase w, r;
    if (!RunImage(sim, false, w, r)) return false;
    if (round == 0 || w.seconds < write.seconds) write = std::move(w);
    if (round == 0 || r.seconds < read.seconds) read = std::move(r);
    for (auto [phase, best] : {std::pair{&write, &writeFloor}, std::pair{&read, &readFloor}}) {
      const FloorResult floor = Floor(phase->traffic.exchanges);
      if (floor.seconds <= 0) {
        std::fprintf(stderr, "floor measurement failed\n");
        return false;
      }
      if (round == 0 || floor.seconds < best->seconds) *best = floor;
    }
  }
  return true;
}

void ReportPaced(const char* name, const Phase& phase) {
  const double wire = static_cast<double>(phase.traffic.bytes) * kBitsPerByte / kLineBitsPerSecond;
  const double floor = Floor(phase.traffic.exchanges).seconds;
  const double bare = Floor(phase.traffic.exchanges, true).seconds;
  const double limit = (wire + floor) * 1.02;
  const double exchanges = static_cast<double>(phase.traffic.exchanges.size());
  std::printf("paced   %-5s  %7.3f s  %8llu bytes  wire time %7.3f s  elapsed/wire %5.3f\n", name,
              phase.seconds, static_cast<unsigned long long>(phase.traffic.bytes), wire,
              phase.seconds / wire);
  std::printf("  CPU %5.2f us/exchange (the programmer sleeps while the line carries a frame)\n",
              phase.cpuSeconds / exchanges * 1e6);
  std::printf("  floor %6.3f s; the bare ping-pong paced the same way %7.3f s (elapsed/that %5.3f)\n",
              floor, bare, phase.seconds / bare);
  std::printf("  target elapsed <= (wire + floor) + 2%% = %.3f s: %s\n", limit,
              Verdict(phase.seconds <= limit));
}

std::string SimBesideUs(const char* argv0) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/kq-unit-sim";
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string sim = SimBesideUs(argv[0]);
  bool paced = true;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
      sim = argv[++i];
    } else if (std::strcmp(argv[i], "--no-pace") == 0) {
      paced = false;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--sim PATH] [--no-pace] [--rounds N]\n", argv[0]);
      return 2;
    }
  }
  std::printf("whole image: %u words, 128 per command; unpaced: best of %d rounds\n", kImageWords,
              rounds);
  Phase write, read;
  FloorResult writeFloor, readFloor;
  if (!BestUnpaced(sim, rounds, write, read, writeFloor, readFloor)) return 1;
  ReportUnpaced("write", write, writeFloor);
  ReportUnpaced("read", read, readFloor);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory (max RSS) %ld KiB\n", usage.ru_maxrss);
  if (paced) {
    Phase pacedWrite, pacedRead;
    if (!RunImage(sim, true, pacedWrite, pacedRead)) return 1;
    ReportPaced("write", pacedWrite);
    ReportPaced("read", pacedRead);
  }
  return 0;
}
