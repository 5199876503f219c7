// kq-unit-sim as a program: spawned, its terminal path read from its first
// line, spoken to over that terminal, ended by signal, by --once or by an
// injected line close; its state kept across two runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/support/sim_host.h"

namespace {

using simtest::HostSide;
using simtest::PtyClient;
using simtest::Words;

// One run of kq-unit-sim with its standard output and error on pipes.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      std::vector<char*> argv = {const_cast<char*>(KQ_UNIT_SIM_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~SimProcess() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  // Everything the program writes to fd up to end of file or the wait.
  static std::string Drain(int fd, int waitMs, bool lineOnly) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!(lineOnly && !text.empty() && text.back() == '\n')) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p = {fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char c;
      if (read(fd, &c, 1) != 1) break;
      text += c;
    }
    return text;
  }
  std::string FirstLine() { return Drain(out_, 5000, true); }
  std::string RestOfOutput() { return Drain(out_, 5000, false); }
  std::string Errors() { return Drain(err_, 5000, false); }
  void Signal(int signal) { kill(pid_, signal); }

  // The exit status, or -1 if it has not ended within the wait.
  int Wait(int waitMs = 5000) {
    for (int waited = 0; status_ < 0 && waited <= waitMs; waited += 10) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  int status_ = -1;
};

std::string Path(const std::string& firstLine) {
  return firstLine.empty() ? firstLine : firstLine.substr(0, firstLine.size() - 1);
}

TEST(SimProgram, PrintsItsTerminalAndServesUntilSignalled) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SimProcess sim({"--variant", "lumen", "--build", "7"});
    const std::string line = sim.FirstLine();
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0u) << line;
    ASSERT_EQ(line.back(), '\n');
    PtyClient client(Path(line));
    ASSERT_TRUE(client.IsOpen());
    HostSide host(client);
    Words answer;
    ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
    EXPECT_EQ(answer, (Words{0x0001, 7}));
    sim.Signal(signal);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_EQ(sim.RestOfOutput(), "");  // the path stands alone
    EXPECT_EQ(sim.Errors(), "");
  }
}

TEST(SimProgram, OnceEndsWhenTheProgrammerCloses) {
  SimProcess sim({"--once"});
  PtyClient client(Path(sim.FirstLine()));
  ASSERT_TRUE(client.IsOpen());
  uint16_t echoed = 0;
  ASSERT_TRUE(HostSide(client).LinkCycle(&echoed));
  EXPECT_EQ(echoed, 0x55AA);
  EXPECT_EQ(sim.Wait(200), -1);  // still there while the terminal is open
  client.Close();
  EXPECT_EQ(sim.Wait(), 0);
}

TEST(SimProgram, InjectedLineCloseEndsTheRun) {
  SimProcess sim({"--close-after", "3"});
  PtyClient client(Path(sim.FirstLine()));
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
    SimProcess sim(args);
    EXPECT_EQ(sim.Wait(), 64) << args[0];
    const std::string errors = sim.Errors();
    EXPECT_EQ(errors.rfind("kq-unit-sim: ", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
    EXPECT_EQ(sim.RestOfOutput(), "");
  }
}

TEST(SimProgram, HelpListsEveryFlag) {
  SimProcess sim({"--help"});
  EXPECT_EQ(sim.Wait(), 0);
  const std::string usage = sim.RestOfOutput();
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
    SimProcess sim({"--flash", "blank", "--build", "12", "--state", state});
    PtyClient client(Path(sim.FirstLine()));
    HostSide host(client);
    Words answer;
    ASSERT_TRUE(host.Command({0x4000, 528, 0}, 2, &answer));
    EXPECT_EQ(answer[1], 12);
    ASSERT_TRUE(host.Command(simtest::FlashWriteRequest(0x10000, data), 1, &answer));
    ASSERT_EQ(answer[0], 0x0001);
    sim.Signal(SIGTERM);
    ASSERT_EQ(sim.Wait(), 0);
  }
  SimProcess sim({"--state", state});
  PtyClient client(Path(sim.FirstLine()));
  HostSide host(client);
  Words answer;
  ASSERT_TRUE(host.Command(simtest::FlashReadRequest(0x10000, 4), 5, &answer));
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
    SimProcess sim({"--state", state});
    PtyClient client(Path(sim.FirstLine()));
    HostSide host(client);
    Words answer;
    ASSERT_TRUE(host.Command(simtest::EraseRequest(0x8000 * run), 1, &answer));
    ASSERT_EQ(answer[0], 0x0001);
    ASSERT_TRUE(host.Command(simtest::FlashWriteRequest(0x8000 * run + 16, data), 1, &answer));
    ASSERT_TRUE(host.Command({0x1400, static_cast<uint16_t>(40 + run), 0x0002}, 1, &answer));
    ASSERT_EQ(answer[0], 0x0001);
    sim.Signal(SIGKILL);
    ASSERT_EQ(sim.Wait(), 128 + SIGKILL);
  }
  SimProcess sim({"--state", state});
  PtyClient client(Path(sim.FirstLine()));
  HostSide host(client);
  Words answer;
  for (uint32_t sector : {0x0000u, 0x8000u}) {
    ASSERT_TRUE(host.Command(simtest::FlashReadRequest(sector + 15, 5), 6, &answer));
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
  SimProcess sim({"--state", state});
  EXPECT_EQ(sim.Wait(), 1);
  const std::string errors = sim.Errors();
  EXPECT_NE(errors.find(state), std::string::npos) << errors;
  EXPECT_NE(errors.find("wrong size"), std::string::npos) << errors;
  EXPECT_EQ(sim.RestOfOutput(), "");
  std::remove(state.c_str());
}

TEST(SimProgram, LogsEachExchangeOnALine) {
  const std::string log = TempPath("log");
  SimProcess sim({"--log", log});
  PtyClient client(Path(sim.FirstLine()));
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
