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

#include "bench/bare_exchanges.h"
#include "images/images.h"
#include "syscall_count.h"
#include "platform/port_names.h"
#include "product/unit_variants.h"
#include "testkit/cpu_time.h"
#include "testkit/sim_process.h"
#include "unit/Ckq16port.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLineBitsPerSecond = 230400.0;
constexpr double kBitsPerByte = 10.0;

using bench::Exchange;
using bench::FloorResult;

// The machine's floor for the exchanges, bare (bare_exchanges.h).
FloorResult Floor(const std::vector<Exchange>& exchanges, bool paced = false) {
  return bench::BareExchanges(exchanges, bench::BarePacing{paced, {}});
}

// The sizes of one timed transfer's exchanges, in order, which Floor replays later. Record is
// static so that it can serve as the port's callback, with the Traffic to fill passed as its
// context.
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

// Erases the image sectors, then times a whole-image write and read.
bool RunImage(const std::string& simProgram, bool pace, Phase& write, Phase& read) {
  std::vector<std::string> flags{"--flash", "blank"};
  if (pace) flags.push_back("--pace");
  kqtest::SimProcess sim;
  sim.SetProgram(simProgram);
  std::string error;
  if (!sim.Start(flags, error)) {
    std::fprintf(stderr, "cannot start %s: %s\n", simProgram.c_str(), error.c_str());
    return false;
  }
  const uint16_t number = platform::AddPort(sim.Path(), UNIT_VID, kVariantFerro.productId);
  CKQ16port port;
  // Connecting and erasing come before the observer is set and the clock is read, so neither their
  // time nor their frames enter a phase. If either fails, the loop stops at once and the clean-up
  // below still runs.
  bool ok = port.Connect(UnitFerro, 1) && port.EraseSectors(EraseSectorTable, kEraseSectorCount);
  std::vector<uint32_t> back(kImageWords, 0);
  // The write has to come first: the read fetches what it programmed, and the comparison after the
  // loop relies on both.
  for (Phase* phase : {&write, &read}) {
    if (!ok) break;
    phase->traffic.exchanges.reserve(40000);  // no allocation while timing
    port.SetExchangeObserver(&Traffic::Record, &phase->traffic);
    // The readings nest: the clock starts last and stops first, which keeps the CPU and call
    // counter readings out of the elapsed time.
    const double cpu = kqtest::CpuSeconds();
    const bench::SyscallCounts calls = bench::CountedSyscalls();
    const Clock::time_point start = Clock::now();
    ok = phase == &write ? port.WriteFlash(0, ImageA, kImageWords)
                         : port.ReadFlash(0, back.data(), kImageWords);
    phase->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    phase->calls = bench::CountedSyscalls() - calls;
    phase->cpuSeconds = kqtest::CpuSeconds() - cpu;
  }
  // The observer points into the caller's phase. It is taken away before Disconnect, so that
  // closing the link cannot add to the read's traffic.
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

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Needs a positive floor, which BestUnpaced has checked. For example, 0.04 s of CPU over 5000
// exchanges is 8 us each and meets the target of 10; 1.3 s against a floor of 1.0 s is 1.30 and
// misses 1.25.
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
    // A new Phase has zero seconds, which no run could beat, so round 0 is taken as it is. Write
    // and read are judged apart and may come from different rounds; each keeps the traffic that
    // belongs to its times.
    if (round == 0 || w.seconds < write.seconds) write = std::move(w);
    if (round == 0 || r.seconds < read.seconds) read = std::move(r);
    // The pairs hold pointers so that the loop updates the caller's floors. Each round replays the
    // best phase so far, even when its own run was slower.
    for (auto [phase, best] : {std::pair{&write, &writeFloor}, std::pair{&read, &readFloor}}) {
      const FloorResult floor = Floor(phase->traffic.exchanges);
      // A failed measurement reports -1, which would otherwise win as the fastest floor.
      if (floor.seconds <= 0) {
        std::fprintf(stderr, "floor measurement failed\n");
        return false;
      }
      if (round == 0 || floor.seconds < best->seconds) *best = floor;
    }
  }
  return true;
}

// Judges the run against the line's own time plus the machine's unpaced floor. For 230400 bytes
// the wire takes 10 s; with a floor of 0.5 s the limit is 10.5 x 1.02 = 10.71 s. The paced
// ping-pong is printed for comparison and has no part in the verdict.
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


}  // namespace

int main(int argc, char** argv) {
  // Line buffering, set before the first output, shows each result as it is printed even when
  // stdout is a pipe or a file.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string sim = kqtest::ProgramPath("kq-unit-sim");
  bool paced = true;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    // An option that lacks its value falls through to the usage text. Rounds must be at least 1,
    // or BestUnpaced would return phases that were never measured.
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
  // Covers this process alone, not the simulator, and is read before the paced run, so the peak is
  // that of the unpaced rounds.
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
