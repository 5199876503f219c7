// kq-unit-sim as a program: spawned, its terminal path read from its first
// line, spoken to over that terminal, ended by signal, by --once or by an
// injected line close; its state kept across two runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/sim_process.h"
#include "tests/support/sim_host.h"

namespace {

using kqtest::HostSide;
using kqtest::PtyClient;
using kqtest::Words;

constexpr int kWaitMs = 5000;

// One run of kq-unit-sim (testkit's launcher), serving one unit; the test
// fails when it does not start.
class SimRun {
 public:
  explicit SimRun(const std::vector<std::string>& flags) {
    std::string error;
    EXPECT_TRUE(sim_.Start(flags, error)) << error;
  }
  const std::string& Path() const { return sim_.Path(); }
  void Signal(int signal) { sim_.Process().Signal(signal); }
  // The exit status (128 + the signal for one ended by a signal), or -1
  // when it has not ended within the wait.
  int Wait(int waitMs = kWaitMs) { return Status(sim_.Process(), waitMs); }
  const std::string& Out() { return sim_.Process().Out(); }
  const std::string& Errors() { return sim_.Process().Err(); }

  static int Status(kqtest::ChildProcess& process, int waitMs) {
    if (!process.WaitForEnd(waitMs)) return -1;
    return process.TermSignal() != 0 ? 128 + process.TermSignal() : process.ExitCode();
  }

 private:
  kqtest::SimProcess sim_;
};

// kq-unit-sim run to its end on a command line that serves no unit.
struct SimCommand {
  explicit SimCommand(const std::vector<std::string>& flags) {
    std::string error;
    EXPECT_TRUE(process.Start(kqtest::SimArgv(flags), kqtest::SpawnOptions{}, error)) << error;
    status = SimRun::Status(process, kWaitMs);
  }
  kqtest::ChildProcess process;
  int status = -1;
};

TEST(SimProgram, PrintsItsTerminalAndServesUntilSignalled) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SimRun sim({"--variant", "lumen", "--build", "7"});
    ASSERT_EQ(sim.Path().rfind("/dev/pts/", 0), 0u) << sim.Path();
    PtyClient client(sim.Path());
    ASSERT_TRUE(client.IsOpen());
    HostSide host(client);
    Words answer;
    ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
    EXPECT_EQ(answer, (Words{0x0001, 7}));
    sim.Signal(signal);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(sim.Out(), sim.Path() + "\n");  // the path stands alone
    EXPECT_EQ(sim.Errors(), "");
  }
}

TEST(SimProgram, OnceEndsWhenTheProgrammerCloses) {
  SimRun sim({"--once"});
  PtyClient client(sim.Path());
  ASSERT_TRUE(client.IsOpen());
  uint16_t echoed = 0;
  ASSERT_TRUE(HostSide(client).LinkCycle(&echoed));
  EXPECT_EQ(echoed, 0x55AA);
  EXPECT_EQ(sim.Wait(200), -1);  // still there while the terminal is open
  client.Close();
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimProgram, InjectedLineCloseEndsTheRun) {
  SimRun sim({"--close-after", "3"});
  PtyClient client(sim.Path());
  ASSERT_TRUE(client.IsOpen());
  uint16_t echoed = 0;
  EXPECT_FALSE(HostSide(client).LinkCycle(&echoed));
  EXPECT_TRUE(client.SeesHangUp(2000));
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimProgram, BadCommandLineIsOneLineAndExit64) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--variant", "copper"}, {"--build"}, {"--nack", "0"}, {"--flash=half"}};
  for (const auto& args : cases) {
    SimCommand sim(args);
    EXPECT_EQ(sim.status, 64) << args[0];
    const std::string& errors = sim.process.Err();
    EXPECT_EQ(errors.rfind("kq-unit-sim: ", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    EXPECT_EQ(sim.process.Out(), "");
  }
}

TEST(SimProgram, HelpListsEveryFlag) {
  SimCommand sim({"--help"});
  EXPECT_EQ(sim.status, 0);
  const std::string& usage = sim.process.Out();
  for (const char* flag : {"--variant", "--flash", "--build", "--state", "--log", "--pace", "--once",
                           "--no-ack-after", "--short-reply", "--wrong-echo", "--ready-never",
                           "--ready-delay", "--nack", "--close-after", "--erase-ms",
                           "--repeat-reply", "--noise-byte", "--corrupt-reply", "--help"}) {
    EXPECT_NE(usage.find(flag), std::string::npos) << flag;
  }
}

std::string TempPath(const char* name) {
  return testing::TempDir() + "kqsim_program_" + std::to_string(getpid()) + "_" + name;
}

// A run that programs, then a run that verifies, sees the programmed flash.
TEST(SimProgram, StateCarriesAcrossRuns) {
  const std::string state = TempPath("state");
  std::remove(state.c_str());
  const Words data = {0x0123, 0x4567, 0x89AB};
  {
    SimRun sim({"--flash", "blank", "--build", "12", "--state", state});
    PtyClient client(sim.Path());
    HostSide host(client);
    Words answer;
    ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
    EXPECT_EQ(answer[1], 12);
    ASSERT_TRUE(host.Command(kqtest::FlashWriteRequest(0x10000, data), 1, &answer));
    ASSERT_EQ(answer[0], 0x0001);
    sim.Signal(SIGTERM);
    ASSERT_EQ(sim.Wait(), 0);
  }
  SimRun sim({"--state", state});
  PtyClient client(sim.Path());
  HostSide host(client);
  Words answer;
  ASSERT_TRUE(host.Command(kqtest::FlashReadRequest(0x10000, 4), 5, &answer));
  EXPECT_EQ(answer, (Words{0x0001, 0x0123, 0x4567, 0x89AB, 0xFFFF}));
  ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
  EXPECT_EQ(answer[1], 13);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  std::remove(state.c_str());
}

// Every answered change is in the file at once, not only when the program
// ends: a unit killed outright keeps what it acknowledged.
TEST(SimProgram, KilledUnitKeepsEveryAnsweredChange) {
  const std::string state = TempPath("killed");
  std::remove(state.c_str());
  const Words data = {0x0123, 0x4567, 0x89AB};
  for (int run = 0; run < 2; ++run) {  // the second run starts from the file the first left
    SimRun sim({"--state", state});
    PtyClient client(sim.Path());
    HostSide host(client);
    Words answer;
    ASSERT_TRUE(host.Command(kqtest::EraseRequest(0x8000 * run), 1, &answer));
    ASSERT_EQ(answer[0], 0x0001);
    ASSERT_TRUE(host.Command(kqtest::FlashWriteRequest(0x8000 * run + 16, data), 1, &answer));
    ASSERT_TRUE(host.Command({0x1400, static_cast<uint16_t>(40 + run), 0x0002}, 1, &answer));
    ASSERT_EQ(answer[0], 0x0001);
    sim.Signal(SIGKILL);
    ASSERT_EQ(sim.Wait(), 128 + SIGKILL);
  }
  SimRun sim({"--state", state});
  PtyClient client(sim.Path());
  HostSide host(client);
  Words answer;
  for (uint32_t sector : {0x0000u, 0x8000u}) {
    ASSERT_TRUE(host.Command(kqtest::FlashReadRequest(sector + 15, 5), 6, &answer));
    EXPECT_EQ(answer, (Words{0x0001, 0xFFFF, 0x0123, 0x4567, 0x89AB, 0xFFFF})) << sector;
  }
  ASSERT_TRUE(host.Command({0x4400, 40}, 18, &answer));
  EXPECT_EQ(answer[2], 0x0002);
  EXPECT_EQ(answer[3], 0x0002);
  sim.Signal(SIGTERM);
  EXPECT_EQ(sim.Wait(), 0);
  EXPECT_EQ(sim.Errors(), "");
  std::remove(state.c_str());
}

TEST(SimProgram, BrokenStateFileIsAClearErrorAtStart) {
  const std::string state = TempPath("broken");
  std::ofstream(state) << "KQSIMST1 but far too short";
  SimCommand sim({"--state", state});
  EXPECT_EQ(sim.status, 1);
  const std::string& errors = sim.process.Err();
  EXPECT_NE(errors.find(state), std::string::npos) << errors;
  EXPECT_NE(errors.find("wrong size"), std::string::npos) << errors;
  EXPECT_EQ(sim.process.Out(), "");
  std::remove(state.c_str());
}

TEST(SimProgram, LogsEachExchangeOnALine) {
  const std::string log = TempPath("log");
  SimRun sim({"--log", log});
  PtyClient client(sim.Path());
  uint16_t echoed = 0;
  ASSERT_TRUE(HostSide(client).LinkCycle(&echoed));
  sim.Signal(SIGTERM);
  ASSERT_EQ(sim.Wait(), 0);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "D8 01 2B > 06\nDB AA 55 > 06\nD8 01 2B > 06\nDF > A5 AA 55\n");
  std::remove(log.c_str());
}

}  // namespace
