// kq-flash-cli on units on another machine: the real ser2net on the
// loopback address serves kq-unit-sim's terminals with RFC 2217, and the
// program names them rfc2217://127.0.0.1:PORT. Every run is compared with
// what a local port gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/serial_device.h"
#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "testkit/ser2net_server.h"
#include "testkit/sim_process.h"
#include "testkit/temp_dir.h"

namespace {

using clie2e::kFullRunMs;
using clie2e::Result;
using clie2e::RunCli;
using kqtest::ChildProcess;
using nlohmann::json;
using kqtest::LoopbackPortName;
using kqtest::SerialBridge;
using kqtest::Ser2netServer;

const char kOpenFailed[] = "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?) ";
const char kReceptionFailed[] = "*** Error (SER) *** : Error during data reception ";

std::vector<std::string> Update(const std::string& port) {
  return {"--variant", "ferro", "--port", port, "--yes"};
}

// Blank units running build 12, each keeping its flash in a state file.
struct BlankUnits {
  explicit BlankUnits(size_t count) {
    std::string error;
    std::vector<std::string> flags = {"--variant", "ferro", "--flash", "blank", "--build", "12",
                                      "--state", dir.File("unit.state")};
    EXPECT_TRUE(sims.Start(flags, error, count)) << error;
  }
  std::string State(size_t n) const {
    return sims.Units() > 1 ? dir.File("unit.state." + std::to_string(n + 1)) : dir.File("unit.state");
  }
  kqtest::TempDir dir;
  kqtest::SimProcess sims;
};

// ser2net serving terminals with RFC 2217 (or plain TCP), started here.
struct Bridges {
  explicit Bridges(const std::vector<std::string>& devices, bool rfc2217 = true) {
    EXPECT_TRUE(kqtest::Ser2netInstalled()) << "ser2net is not installed (scripts/install-deps.sh)";
    for (const std::string& device : devices) bridges.push_back(SerialBridge{device, rfc2217});
    std::string error;
    EXPECT_TRUE(server.Start(bridges, error)) << error;
  }
  std::string Name(size_t n) const { return LoopbackPortName(bridges[n].tcpPort); }
  std::vector<SerialBridge> bridges;
  Ser2netServer server;
};

// A whole update over the network: the log is the local run's line for
// line, and the flash the local run left.
TEST(CliOverTheNetwork, AWholeUpdateLogsAndWritesAsALocalRunDoes) {
  BlankUnits units(2);
  const Result local = RunCli(Update(units.sims.Path(0)), kFullRunMs);
  ASSERT_EQ(local.exitCode, 0) << local.err;
  Bridges network({units.sims.Path(1)});
  const Result remote = RunCli(Update(network.Name(0)), kFullRunMs);
  EXPECT_EQ(remote.exitCode, 0) << remote.err;
  EXPECT_EQ(remote.out, local.out);
  EXPECT_EQ(remote.err, "");
  std::string error;
  ASSERT_TRUE(units.sims.Stop(&error)) << error;
  EXPECT_EQ(kqtest::ReadFile(units.State(1)), kqtest::ReadFile(units.State(0)));
}

// A rack of two units on the network and one on a local port, at once.
TEST(CliOverTheNetwork, AllUpdatesNetworkAndLocalPortsTogether) {
  BlankUnits units(3);
  Bridges network({units.sims.Path(0), units.sims.Path(1)});
  const std::vector<std::string> ports = {network.Name(0), network.Name(1), units.sims.Path(2)};
  std::vector<std::string> args = {"--all", "--yes", "--variant", "ferro", "--json"};
  for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
  const Result run = RunCli(args, kFullRunMs);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::map<std::string, json> finished;
  for (const json& event : clie2e::EventsOf(clie2e::JsonLines(run.out), "unit_finished")) {
    finished[event.value("unit", "")] = event;
  }
  for (const std::string& port : ports) {
    EXPECT_EQ(finished[port].value("result", ""), "verified") << port << ": " << finished[port];
  }
}

// The server goes away while the flash is written: the run ends at once
// with the reception error and says how to finish; with the server back,
// that command finishes the update.
TEST(CliOverTheNetwork, AServerStoppedMidProgrammingEndsTheRunAndARerunFinishes) {
  BlankUnits units(1);
  Bridges network({units.sims.Path(0)});
  ChildProcess cli;
  std::string error;
  ASSERT_TRUE(cli.Start(clie2e::CliArgv(Update(network.Name(0))), kqtest::SpawnOptions{}, error)) << error;
  const std::string writing = "  > Programming image. . ";
  ASSERT_TRUE(cli.WaitUntil([&] { return cli.Out().find(writing) != std::string::npos; }, kFullRunMs))
      << cli.Out();
  network.server.Kill();
  ASSERT_TRUE(cli.Wait(10000)) << "the run outlasted its time-outs:\n" << cli.Out();
  EXPECT_EQ(cli.ExitCode(), 1);
  EXPECT_NE(cli.Out().find(kReceptionFailed), std::string::npos) << cli.Out();
  const std::string finish = "kq-flash-cli --variant ferro --port " + network.Name(0) + " --yes";
  EXPECT_NE(cli.Err().find("the flash is now incomplete"), std::string::npos) << cli.Err();
  EXPECT_NE(cli.Err().find("\n    " + finish + "\n"), std::string::npos) << cli.Err();

  ASSERT_TRUE(network.server.Start(network.bridges, error)) << error;  // the same port again
  const Result rerun = RunCli(Update(network.Name(0)), kFullRunMs);  // the command named
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
}

// With --trace, standard error follows the network line: the connect, the
// telnet negotiation, the COM port option's requests and answers, every
// write and read. Without it, none of that; the log on standard output is
// the same either way.
TEST(CliOverTheNetwork, TraceFollowsTheNetworkLineOnStandardError) {
  BlankUnits units(1);
  Bridges network({units.sims.Path(0)});
  const std::vector<std::string> check = {"--variant", "ferro", "--port", network.Name(0), "--check"};
  const Result quiet = RunCli(check);
  std::vector<std::string> traced = check;
  traced.push_back("--trace");
  const Result run = RunCli(traced);
  EXPECT_EQ(run.exitCode, quiet.exitCode);
  EXPECT_EQ(run.out, quiet.out);
  EXPECT_EQ(quiet.err.find("[NET]"), std::string::npos) << quiet.err;
  for (const std::string& line :
       {"[NET]  open " + network.Name(0), std::string("[NET]  open: connected to 127.0.0.1 port "),
        std::string("[NET]  telnet sent WILL COM-PORT-OPTION\n"), std::string("[NET]  telnet received DO COM-PORT-OPTION\n"),
        std::string("[NET]  telnet sent DONT ECHO\n"), std::string("[NET]  rfc2217 sent SET-BAUDRATE 230400\n"),
        std::string("[NET]  rfc2217 received SET-BAUDRATE 230400\n"),
        std::string("[NET]  set line: 230400 bit/s, 8 data bits, parity none, stop bits 1\n"),
        std::string("[NET]  write 3: D8 01 2B\n"), std::string("[NET]  read 1 (room 2): 06\n"),
        std::string("[NET]  rfc2217 sent PURGE-DATA 1\n"), "[NET]  close " + network.Name(0) + "\n"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << " not in:\n" << run.err.substr(0, 4000);
  }
  // Only trace lines join what a run without --trace says.
  std::string rest;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[", 0) != 0) rest += line + "\n";
  }
  EXPECT_EQ(rest, quiet.err);
}

// Ports that would not open say why on standard error; the log keeps its
// fixed text, and the unit behind a refused port is not touched.
TEST(CliOverTheNetwork, PortsThatWillNotOpenSayWhy) {
  BlankUnits units(2);
  Bridges network({units.sims.Path(0)});
  Bridges plain({units.sims.Path(1)}, false);

  // A second client while the port is held.
  platform::SerialDevice holder;
  ASSERT_TRUE(holder.OpenPath(network.Name(0))) << holder.LastReason();
  const Result busy = RunCli(Update(network.Name(0)));
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_NE(busy.out.find(kOpenFailed), std::string::npos) << busy.out;
  EXPECT_EQ(busy.err, "kq-flash-cli: " + network.Name(0) + " is in use: its server is serving another client\n");
  holder.Close();

  // A port that speaks plain TCP.
  const Result notTelnet = RunCli(Update(plain.Name(0)));
  EXPECT_EQ(notTelnet.exitCode, 1);
  EXPECT_NE(notTelnet.out.find(kOpenFailed), std::string::npos) << notTelnet.out;
  EXPECT_NE(notTelnet.err.find(plain.Name(0) + " does not speak RFC 2217"), std::string::npos) << notTelnet.err;

  // Nothing listening.
  const std::string nobody = LoopbackPortName(kqtest::FreeLoopbackPort());
  const Result refused = RunCli(Update(nobody));
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("cannot connect to " + nobody + ": the connection was refused"),
            std::string::npos)
      << refused.err;

  // Neither unit was written.
  std::string error;
  ASSERT_TRUE(units.sims.Stop(&error)) << error;
  EXPECT_EQ(kqtest::ReadFile(units.State(0)), "");
  EXPECT_EQ(kqtest::ReadFile(units.State(1)), "");
}

// A name nearly a network port's is a usage error naming the form to use,
// before anything is looked up; a device path with colons in it is a path.
TEST(CliOverTheNetwork, NearMissNamesAreUsageErrorsNamingTheForm) {
  struct Case {
    const char* port;
    const char* err;
  };
  const Case cases[] = {
      {"127.0.0.1:40517", "--port 127.0.0.1:40517: a port on another machine is named rfc2217://HOST:PORT: use "
                          "rfc2217://127.0.0.1:40517"},
      {"tcp://127.0.0.1:40517", "--port tcp://127.0.0.1:40517: a port on another machine is named "
                                "rfc2217://HOST:PORT: use rfc2217://127.0.0.1:40517"},
      {"rfc2217://::1:40517", "--port rfc2217://::1:40517: an IPv6 address goes in brackets: rfc2217://[::1]:40517"},
      {"::1:40517", "--port ::1:40517: a port on another machine is named rfc2217://HOST:PORT: use "
                    "rfc2217://[::1]:40517"},
      {"telnet://lab", "--port telnet://lab: a port on another machine is named rfc2217://HOST:PORT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const Result run = RunCli(Update(c.port));
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("kq-flash-cli: ") + c.err + " (see kq-flash-cli --help)\n");
  }

  // A path named as the system names ports by their place on the bus.
  BlankUnits units(1);
  kqtest::TempDir dir;
  const std::string byPath = dir.File("pci-0000:00:14.0-usb-0:1:1.0-port0");
  ASSERT_EQ(::symlink(units.sims.Path(0).c_str(), byPath.c_str()), 0);
  const Result check = RunCli({"--variant", "ferro", "--port", byPath, "--check"});
  EXPECT_EQ(check.exitCode, 2) << check.err;  // build 12 over a blank flash: programming is needed
}

}  // namespace
