// A station on a mocked USB device tree that another program directs, one
// command a line on standard input, each answered with one line ("ok", or
// "error: ..."): the browser test of the station's page (tests/browser/)
// runs it under umockdev-wrapper and looks at the page meanwhile.
//   start               kq-flash-cli --watch --variant ferro --yes --http 127.0.0.1:PORT, once its page answers
//   stop                SIGINT, once it has ended ("ok STATUS")
//   plug NAME BUS TTY [FLAGS...]   a bridge of serial number NAME on USB port BUS and /dev/ttyUSB<TTY>,
//                       leading to a kq-unit-sim with FLAGS (after the blank flash of build 12)
//   pull NAME           its simulator stopped, its bridge removed
//   quit
// Fields are separated by tabs, so that a serial number may hold blanks.
// Usage: station_stage PORT FOLDER (the audit file and states go to FOLDER)
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "product/unit_variants.h"
#include "tests/support/mock_bridge.h"
#include "testkit/cli_process.h"
#include "testkit/http_client.h"
#include "testkit/sim_process.h"

namespace {

constexpr int kWaitMs = 30000;

struct StageUnit {
  std::string name, bus;
  int tty = 0;
  std::unique_ptr<kqtest::SimProcess> sim;
  kqtest::Bridge Bridge() const { return {bus.c_str(), UNIT_VID, kVariantFerro.productId, name.c_str(), tty}; }
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

class Stage {
 public:
  Stage(uint16_t port, std::string folder) : port_(port), folder_(std::move(folder)) {}

  bool Open(std::string& error) { return bed_.Start({}, error); }

  // One command; false with a reason.
  bool Do(const std::vector<std::string>& fields, std::string& answer) {
    const std::string& verb = fields[0];
    if (verb == "start" && fields.size() == 1) return StartStation(answer);
    if (verb == "stop" && fields.size() == 1) return StopStation(answer);
    if (verb == "plug" && fields.size() >= 4) return Plug(fields, answer);
    if (verb == "pull" && fields.size() == 2) return Pull(fields[1], answer);
    answer = "unknown command";
    return false;
  }

 private:
  bool StartStation(std::string& answer) {
    station_ = std::make_unique<kqtest::ChildProcess>();
    kqtest::SpawnOptions spawn;
    spawn.output = kqtest::SpawnOptions::Output::Discarded;
    const std::vector<std::string> args = {"--watch", "--variant", "ferro", "--yes", "--quiet", "--log",
                                           folder_ + "/audit.jsonl", "--http", "127.0.0.1:" + std::to_string(port_)};
    if (!kqtest::StartCli(*station_, args, spawn, answer)) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (kqtest::HttpGet(port_, "/healthz", "", 1000).status != 200) {
      if (std::chrono::steady_clock::now() > end) {
        answer = "the station's page did not answer";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  bool StopStation(std::string& answer) {
    if (!station_) {
      answer = "no station";
      return false;
    }
    station_->Signal(SIGINT);
    if (!station_->WaitForEnd(kWaitMs)) {
      answer = "the station did not end";
      return false;
    }
    answer = std::to_string(station_->ExitCode());
    station_.reset();
    return true;
  }

  bool Plug(const std::vector<std::string>& fields, std::string& answer) {
    StageUnit& unit = units_[fields[1]];
    unit.name = fields[1];
    unit.bus = fields[2];
    unit.tty = std::stoi(fields[3]);
    std::vector<std::string> flags = {"--variant", "ferro", "--flash", "blank", "--build", "12"};
    flags.insert(flags.end(), fields.begin() + 4, fields.end());
    unit.sim = std::make_unique<kqtest::SimProcess>();
    return unit.sim->Start(flags, answer) && bed_.Add(unit.Bridge(), unit.sim->Path(), answer);
  }

  bool Pull(const std::string& name, std::string& answer) {
    const auto found = units_.find(name);
    if (found == units_.end()) {
      answer = "no such unit";
      return false;
    }
    found->second.sim->Stop();
    const bool removed = bed_.Remove(found->second.Bridge(), answer);
    units_.erase(found);
    return removed;
  }

  const uint16_t port_;
  const std::string folder_;
  kqtest::BridgeBed bed_;
  std::map<std::string, StageUnit> units_;
  std::unique_ptr<kqtest::ChildProcess> station_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: station_stage PORT FOLDER\n");
    return 64;
  }
  Stage stage(static_cast<uint16_t>(std::stoi(argv[1])), argv[2]);
  std::string error;
  if (!stage.Open(error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  std::printf("ok\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.empty()) continue;
    if (fields[0] == "quit") break;
    std::string answer;
    const bool done = stage.Do(fields, answer);
    std::printf("%s%s\n", done ? "ok" : "error: ", (done && !answer.empty() ? " " + answer : answer).c_str());
    std::fflush(stdout);
  }
  std::string answer;
  stage.Do({"stop"}, answer);
  return 0;
}
