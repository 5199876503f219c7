// kq-flash-cli end to end: the real program against the real kq-unit-sim on
// a pseudo-terminal. Full-image programmings are slow, so only three tests
// program a whole image (a blank unit and a half-written one over --port, one
// with --simulate); the others stop before, or are interrupted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/cli_run.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

using kqtest::ChildProcess;
using kqtest::SpawnOptions;
using namespace clie2e;

std::string Dots(int n) {
  std::string dots;
  for (int i = 0; i < n; ++i) dots += ". ";
  return dots;
}

const std::string kLinkOk =
    "--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . OK    \n"
    "--STEP2--: Checking USB data communication . . . . . . . . . . OK    \n";

// The check of a unit running build 12.
const std::string kCheckOld = kLinkOk +
    "--STEP3--: Checking Firmware Version . . . . . . . . . . . . . ERROR \n"
    "  > Build = 12                  \n"
    "  > Current Firmware is not up-to-date !        \n"
    "  > Press 'Continue' to start Firmware update   \n"
    "\n"
    "  ##WARNING##: Do NOT switch off the unit during programming !\n"
    "\n";

// The check of a variant A unit running build 13.
const std::string kCheckCurrent = kLinkOk +
    "--STEP3--: Checking Firmware Version . . . . . . . . . . . . . OK    \n"
    "  > Build = 13                 [FRR8_v9f Oct 24 2012 16:12:14] \n"
    "  > Current Firmware is up-to-date              \n"
    "  > Press 'Continue' to verify the Flash Image  \n";

const std::string kEndLine = "--------------------------- End ---------------------------------\n";

// Programming from step `step` on, and the verification that follows it at once.
std::string ProgramAndVerify(int step) {
  return "--STEP" + std::to_string(step) + "--: Programming Flash Image \n"
         "  > Erasing Flash. . . . . . . . . . . . . . . . . " + Dots(6) + "OK    \n"
         "  > Programming image. " + Dots(20) + "OK    \n"
         "--STEP" + std::to_string(step + 1) + "--: Verifying Flash Image " + Dots(15) + "OK    \n"
         "\n"
         "  ##INFO###: The update is only affective after powering down/up !\n"
         "\n" + kEndLine;
}
const std::string kProgramAndVerify = ProgramAndVerify(4);

// A verification by a process that has not programmed: no information line.
const std::string kVerifyOnly =
    "--STEP4--: Verifying Flash Image " + Dots(15) + "OK    \n"
    "\n" + kEndLine;

// A verification that finds the flash unlike the carried image.
const std::string kVerifyMismatch =
    "--STEP4--: Verifying Flash Image " + Dots(15) + "ERROR \n"
    "  > Mismatch between Version nmb and Firmware   \n"
    "  > Press 'Continue' to start Firmware update   \n"
    "\n";

// What standard error adds where a run stops without reading or programming.
const std::string kCheckedOnly =
    "kq-flash-cli: the unit runs the expected build; its flash was not read (--check)\n";
const std::string kNotTakenBuild12 =
    "kq-flash-cli: the unit runs build 12, not the expected one: it needs programming, which "
    "this run did not do (run with --yes to program it)\n";
const std::string kCheckedBuild12 =
    "kq-flash-cli: the unit runs build 12, not the expected one: it needs programming, which "
    "this run did not do (--check)\n";
const std::string kNotTakenFlash =
    "kq-flash-cli: the unit's flash differs from the carried image: it needs programming, which "
    "this run did not do (run with --yes to program it)\n";

const std::string kOpenFailed =
    "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?) ";

// What standard error says after an interruption during erasing or programming.
std::string Interrupted(const std::string& doing, const std::string& options) {
  return "kq-flash-cli: interrupted while the unit's flash was being " + doing +
         ": the flash is now incomplete, and the unit will not start from it after a power "
         "cycle. Keep the unit powered and finish the update with:\n    kq-flash-cli " +
         options + " --yes\n";
}

std::string LastLine(std::string out) {
  if (!out.empty() && out.back() == '\n') out.pop_back();
  const size_t start = out.rfind('\n');
  return start == std::string::npos ? out : out.substr(start + 1);
}

TEST(CliEndToEnd, UpdatesABlankUnitThenFindsItCurrentInANewRun) {
  kqtest::TempDir dir;
  const std::string state = dir.File("unit.state");
  {
    Sim blank({"--variant", "ferro", "--flash", "blank", "--build", "12", "--state", state});
    const Result update = RunCli(OnPort(blank, {"--yes"}), kFullRunMs);
    EXPECT_EQ(update.exitCode, 0) << update.err;
    EXPECT_EQ(update.out, kCheckOld + kProgramAndVerify);
    EXPECT_EQ(update.err, "");
  }
  // The same unit after a power cycle: it now runs build 13 over what was written.
  Sim current({"--variant", "ferro", "--build", "13", "--state", state});
  const Result check = RunCli(OnPort(current, {"--check"}));
  EXPECT_EQ(check.exitCode, 3);
  EXPECT_EQ(check.out, kCheckCurrent);
  EXPECT_EQ(check.err, kCheckedOnly);

  const Result verify = RunCli(OnPort(current, {"--yes"}));
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  EXPECT_EQ(verify.out, kCheckCurrent + kVerifyOnly);
  EXPECT_EQ(verify.err, "");
}

struct StopCase {
  const char* name;
  std::vector<std::string> simFlags;
  std::vector<std::string> cliFlags;
  int exitCode;
  std::string out;
  std::string err;
};

// Runs that stop before anything is written: standard input is not a
// terminal, so programming is not taken without --yes; verification, which
// only reads, is. Exit 0 only where the flash was read back equal.
TEST(CliEndToEnd, ExitStatusTellsWhereTheRunStopped) {
  const std::string failedBuildRead = kLinkOk +
      "--STEP3--: Checking Firmware Version . . . . . . . . . . . . . ERROR \n"
      "*** Error (OKQ) *** : Risc cmd NACK response recieved ***\n";
  const std::string failedLinkTest =
      "--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . OK    \n"
      "--STEP2--: Checking USB data communication . . . . . . . . . . ERROR \n"
      "*** Error (Host) *** : Host Write/Read error *** \n";
  const StopCase cases[] = {
      {"--check, not current", {"--flash", "blank", "--build", "12"}, {"--check"}, 2, kCheckOld,
       kCheckedBuild12},
      {"--check, current", {}, {"--check"}, 3, kCheckCurrent, kCheckedOnly},
      {"no terminal, not current", {"--build", "12"}, {}, 2, kCheckOld, kNotTakenBuild12},
      {"no terminal, current", {}, {}, 0, kCheckCurrent + kVerifyOnly, ""},
      {"no terminal, flash differs", {"--flash", "other"}, {}, 2, kCheckCurrent + kVerifyMismatch,
       kNotTakenFlash},
      {"NACK of the build read", {"--nack", "1"}, {"--yes"}, 1, failedBuildRead, ""},
      {"wrong echo in cycle 7", {"--wrong-echo", "7"}, {"--yes"}, 1, failedLinkTest, ""},
      // The third mailbox command reads the flash's tag words before anything
      // is erased: the log ends as a failing step's does.
      {"NACK of the tag read", {"--build", "12", "--nack", "3"}, {"--yes"}, 1,
       kCheckOld.substr(0, kCheckOld.size() - 1) + "ERROR \n*** Error (OKQ) *** : Risc cmd NACK response recieved ***\n",
       "kq-flash-cli: cannot read the unit's flash to tell its variant; nothing was erased: *** Error (OKQ) *** : Risc "
       "cmd NACK response recieved ***\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.simFlags);
    const Result run = RunCli(OnPort(sim, c.cliFlags));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// A programming of the current build that was cut short: the unit still
// runs build 13 from its memory, but its flash is half written. Only a read
// of the whole flash tells, and only --yes writes it.
TEST(CliEndToEnd, HalfWrittenFlashOfTheCurrentBuildIsNeverReportedVerified) {
  kqtest::TempDir dir;
  Sim sim({"--flash", "partial", "--state", dir.File("unit.state")});
  const Result check = RunCli(OnPort(sim, {"--check"}));
  EXPECT_EQ(check.exitCode, 3);
  EXPECT_EQ(check.out, kCheckCurrent);
  EXPECT_EQ(check.err, kCheckedOnly);

  const Result script = RunCli(OnPort(sim, {}));
  EXPECT_EQ(script.exitCode, 2);
  EXPECT_EQ(script.out, kCheckCurrent + kVerifyMismatch);
  EXPECT_EQ(script.err, kNotTakenFlash);
  EXPECT_FALSE(std::filesystem::exists(dir.File("unit.state"))) << "the unit was written to";

  const Result update = RunCli(OnPort(sim, {"--yes"}), kFullRunMs);
  EXPECT_EQ(update.exitCode, 0) << update.err;
  EXPECT_EQ(update.out, kCheckCurrent + kVerifyMismatch + ProgramAndVerify(5));
  EXPECT_EQ(update.err, "");
}

// The log keeps its fixed text; standard error names the device and the
// system's reason, and no permission hint where permission is not the matter.
TEST(CliEndToEnd, OpenFailuresSayWhyOnStandardError) {
  kqtest::TempDir dir;
  const std::string file = dir.File("plain-file");
  ASSERT_TRUE(std::ofstream(file) << "not a terminal\n");
  struct Case {
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {dir.File("no-such-tty"), "cannot open " + dir.File("no-such-tty") +
                                    ": there is no such device (is the unit plugged in, and the "
                                    "name right?)"},
      {dir.Path(), "cannot open " + dir.Path() + ": it is a directory, not a serial device"},
      {"/dev/null", "cannot use /dev/null: it is not a serial device (not a terminal)"},
      {file, "cannot use " + file + ": it is not a serial device (not a terminal)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result run = RunCli({"--variant", "lumen", "--port", c.path, "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . ERROR \n" +
                           kOpenFailed + "\n");
    EXPECT_EQ(run.err, "kq-flash-cli: " + c.err + "\n");
  }
}

TEST(CliEndToEnd, UsageErrorsSendNothing) {
  kqtest::TempDir dir;
  const std::string log = dir.File("frames.log");
  Sim sim({"--log", log});
  const std::string link = dir.File("by-id-link");
  ASSERT_EQ(::symlink(sim.Path().c_str(), link.c_str()), 0);
  const std::vector<std::vector<std::string>> cases = {
      {"--port", sim.Path(), "--yes"},
      {"--variant", "copper", "--port", sim.Path()},
      {"--variant", "ferro", "--port", sim.Path(), "--check", "--yes"},
      {"--variant", "ferro", "--port", sim.Path(), "--simulate"},
      {"--yes", "extra"},
      {"--variant", "ferro", "--variant", "lumen", "--port", sim.Path(), "--yes"},
      {"--variant", "ferro", "--port", sim.Path(), "--yes", "--yes"},
      {"--variant", "ferro", "--force", "--yes"},
      // Two runs on one port would fight for it, also under two names.
      {"--all", "--variant", "ferro", "--port", sim.Path(), "--port", sim.Path(), "--yes"},
      {"--all", "--variant", "ferro", "--port", sim.Path(), "--port", link, "--yes"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[1]);
    const Result run = RunCli(args);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.rfind("kq-flash-cli: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  }
  sim.Stop();
  EXPECT_EQ(kqtest::ReadFile(log), "") << "the unit saw traffic";
}

TEST(CliEndToEnd, HelpAndVersion) {
  const Result help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* part : {"--variant ferro|lumen", "--port PATH", "--force", "--simulate",
                           "Exit status", "  3 ", "  64 ", "  129 ", "  130 ", "  143 "}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const Result version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "kq-flash-cli Version v2.0 30 Oct 2012\n");
}

TEST(CliEndToEnd, TraceLinesGoToStandardErrorOnlyWithTrace) {
  Sim sim({});
  const Result quiet = RunCli(OnPort(sim, {"--check"}));
  EXPECT_EQ(quiet.err, kCheckedOnly);
  const Result traced = RunCli(OnPort(sim, {"--check", "--trace"}));
  EXPECT_EQ(traced.exitCode, 3);
  EXPECT_EQ(traced.out, kCheckCurrent) << "trace lines stay off standard output";
  EXPECT_NE(traced.err.find("[SLA]"), std::string::npos) << traced.err;
  // The port's number is matched to its device node.
  EXPECT_NE(traced.err.find(" is " + sim.Path() + "\n"), std::string::npos) << traced.err;
}

TEST(CliEndToEnd, SimulatedUnitsNeedNoHardware) {
  // Variant A's simulated unit runs an old build over a blank flash.
  const Result run = RunCli({"--simulate", "--yes"}, kFullRunMs);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kCheckOld + kProgramAndVerify);
}

TEST(CliEndToEnd, SimulatedVariantBVerifiesWhenChosen) {
  const Result run = RunCli({"--simulate", "--variant", "lumen"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("[LMN8_v9f Oct 26 2012 10:46:20]"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(kEndLine), std::string::npos) << run.out;
}

TEST(CliEndToEnd, CtrlCDuringProgrammingExits130AndFreesThePort) {
  Sim sim({"--flash", "blank", "--build", "12"});
  ChildProcess cli;
  std::string error;
  ASSERT_TRUE(cli.Start(CliArgv(OnPort(sim, {"--yes"})), SpawnOptions{}, error)) << error;
  const std::string writing = "  > Programming image. . ";  // at least one block written
  ASSERT_TRUE(cli.WaitUntil([&] { return cli.Out().find(writing) != std::string::npos; },
                            kFullRunMs))
      << cli.Out();
  cli.Signal(SIGINT);
  ASSERT_TRUE(cli.Wait(kRunMs));
  EXPECT_EQ(cli.ExitCode(), 130);
  // What was printed stays, and the open line is ended.
  const std::string full = kCheckOld + kProgramAndVerify;
  ASSERT_FALSE(cli.Out().empty());
  EXPECT_EQ(cli.Out().back(), '\n');
  const std::string printed = cli.Out().substr(0, cli.Out().size() - 1);
  EXPECT_EQ(full.compare(0, printed.size(), printed), 0) << cli.Out();
  EXPECT_NE(printed.find(writing), std::string::npos);

  EXPECT_EQ(cli.Err(), Interrupted("programmed", "--variant ferro --port " + sim.Path()));

  // Nothing is left held: the next run opens the port at once.
  const Result again = RunCli(OnPort(sim, {"--check"}));
  EXPECT_EQ(again.exitCode, 2) << again.out;
  EXPECT_EQ(again.out, kCheckOld);
}

// SIGTERM and SIGHUP end a run as Ctrl-C does, with 128 + the signal; the
// port is free at once, for another user too (the terminal's exclusive mode
// is cleared, though its other end stays open).
TEST(CliEndToEnd, SignalsEndTheRunAndLeaveThePortFreeForAnyone) {
  struct Case {
    const char* name;
    int signal;
    std::vector<std::string> cliFlags;
    std::string waitFor;  // on standard output, before the signal
    std::string err;
  };
  const std::string erasing = "  > Erasing Flash. . . . . . . . . . . . . . . . . ";
  const std::string writing = "  > Programming image. . ";
  Sim forcedSim({"--build", "12", "--erase-ms", "1500"});
  Sim termSim({"--flash", "blank", "--build", "12"});
  const std::string forced = forcedSim.Path();
  const Case cases[] = {
      {"SIGTERM while programming", SIGTERM, OnPort(termSim, {"--yes"}), writing,
       Interrupted("programmed", "--variant ferro --port " + termSim.Path())},
      {"SIGHUP while erasing, forced onto the other variant", SIGHUP,
       {"--variant", "lumen", "--port", forced, "--force", "--yes"}, erasing,
       "kq-flash-cli: --force: the unit on " + forced +
           " holds the KQ Ferro (variant A) image; programming it with the KQ Lumen (variant B) "
           "image as asked\n" +
           Interrupted("erased", "--variant lumen --port " + forced + " --force")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string port = c.cliFlags[3];
    ChildProcess cli;
    std::string error;
    ASSERT_TRUE(cli.Start(CliArgv(c.cliFlags), SpawnOptions{}, error)) << error;
    ASSERT_TRUE(cli.WaitUntil([&] { return cli.Out().find(c.waitFor) != std::string::npos; },
                              kFullRunMs))
        << cli.Out() << cli.Err();
    cli.Signal(c.signal);
    ASSERT_TRUE(cli.Wait(kRunMs));
    EXPECT_EQ(cli.ExitCode(), 128 + c.signal);
    ASSERT_FALSE(cli.Out().empty());
    EXPECT_EQ(cli.Out().back(), '\n') << "the open line is ended";
    EXPECT_EQ(cli.Err(), c.err);

    // The next run, by an unprivileged user where the test may switch to one.
    SpawnOptions other;
    if (::geteuid() == 0) {
      ASSERT_EQ(::chmod(port.c_str(), 0666), 0);
      other.userId = 65534;
    }
    const Result again = RunCli({"--variant", "ferro", "--port", port, "--check"}, kRunMs, other);
    EXPECT_EQ(again.exitCode, 2) << again.out << again.err;
    EXPECT_EQ(again.out, kCheckOld);
  }
}

// A unit on a named port whose flash holds the other variant's image is not
// erased, whether its build is current (it is verified first: a read) or not.
TEST(CliEndToEnd, OtherVariantsImageIsNotErased) {
  struct Case {
    const char* build;
    std::string out;
  };
  const std::string checkCurrentB = kLinkOk +
      "--STEP3--: Checking Firmware Version . . . . . . . . . . . . . OK    \n"
      "  > Build = 13                 [LMN8_v9f Oct 26 2012 10:46:20] \n"
      "  > Current Firmware is up-to-date              \n"
      "  > Press 'Continue' to verify the Flash Image  \n";
  const Case cases[] = {{"13", checkCurrentB + kVerifyMismatch}, {"12", kCheckOld}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    kqtest::TempDir dir;
    Sim sim({"--variant", "ferro", "--build", c.build, "--state", dir.File("unit.state")});
    const Result run = RunCli({"--variant", "lumen", "--port", sim.Path(), "--yes"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "kq-flash-cli: the unit on " + sim.Path() +
                           " holds the KQ Ferro (variant A) image, not KQ Lumen (variant B) as "
                           "--variant says; nothing was erased. Give --variant ferro, or add "
                           "--force to program the KQ Lumen (variant B) image anyway\n");
    sim.Stop();
    EXPECT_FALSE(std::filesystem::exists(dir.File("unit.state"))) << "the unit was written to";
  }
}

// The terminal's VMIN and VTIME belong to the terminal: a program that held
// it before us (or root, past the exclusive mode) can set them at any time.
// One keeps setting VMIN 1 / VTIME 0, under which a blocking read waits for
// ever, while the unit goes silent in the middle of programming: the run
// still ends with the time-out text as soon as the read time-out has passed.
TEST(CliEndToEnd, ATerminalSetToWaitForEverByAnotherProgramStillTimesOut) {
  kqtest::TempDir dir;
  const std::string log = dir.File("unit.log");
  Sim sim({"--flash", "blank", "--build", "12", "--no-ack-after", "5000", "--log", log});
  int opened[2];
  ASSERT_EQ(::pipe(opened), 0);
  const pid_t meddler = ::fork();
  ASSERT_GE(meddler, 0);
  if (meddler == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    const int fd = ::open(sim.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char ok = fd >= 0 ? 1 : 0;
    if (::write(opened[1], &ok, 1) != 1 || fd < 0) ::_exit(1);
    for (;;) {
      termios t;
      if (::tcgetattr(fd, &t) == 0) {
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &t);
      }
      const timespec pause{0, 2000000};
      ::nanosleep(&pause, nullptr);
    }
  }
  char ok = 0;
  ASSERT_EQ(::read(opened[0], &ok, 1), 1);
  ::close(opened[0]);
  ::close(opened[1]);
  ASSERT_EQ(ok, 1) << "the other program could not open the terminal";

  const Result run = RunCli(OnPort(sim, {"--yes"}), kFullRunMs);
  const auto ended = std::chrono::system_clock::now();
  ::kill(meddler, SIGKILL);
  ::waitpid(meddler, nullptr, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LastLine(run.out), "*** Error (SER) *** : TIMEOUT during data reception ") << run.out;
  // The unit logged the first frame it left unanswered; the run ended one
  // read time-out (100 ms + 11 ms a byte) after it, with room for a busy machine.
  struct stat logged {};
  ASSERT_EQ(::stat(log.c_str(), &logged), 0);
  const auto silent = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(logged.st_mtim.tv_sec) +
          std::chrono::nanoseconds(logged.st_mtim.tv_nsec)));
  EXPECT_LT(ended - silent, std::chrono::seconds(5));
}

// The failure of the programming step's first command (the read of control
// register 35), which a unit refusing its fourth mailbox command gives (the
// check reads two words of memory, the flash's tag words are read before the
// question): the programming step has begun, so the answer was taken as yes.
const std::string kRegisterNack =
    "ERROR \n*** Error (OKQ) *** : Risc cmd NACK response recieved ***\n";
const std::vector<std::string> kNackRegisterRead = {"--build", "12", "--nack", "4"};

struct AnswerCase {
  const char* name;
  const char* typed;
  int exitCode;
  std::string out;
  std::string err;  // after the prompt and the terminal's echo
};

// Only programming is asked for; the prompt line always ends, also on
// Ctrl-D and Ctrl-C; the answer is trimmed.
TEST(CliEndToEnd, AsksBeforeProgrammingAndHoldsThePortMeanwhile) {
  // The log's last line, the empty one after the warning, ends with "ERROR "
  // when the programming step fails before its header.
  const std::string programStarted = kCheckOld.substr(0, kCheckOld.size() - 1) + kRegisterNack;
  const AnswerCase cases[] = {
      {"no", "n\n", 2, kCheckOld, "n\r\n" + kNotTakenBuild12},
      {"empty answer", "\n", 2, kCheckOld, "\r\n" + kNotTakenBuild12},
      {"yes with blanks around it", " y \n", 1, programStarted, " y \r\n"},
      {"YES", "YES\n", 1, programStarted, "YES\r\n"},
      {"Ctrl-D", "\x04", 2, kCheckOld, "\n" + kNotTakenBuild12},
      // The log's last line break is still held back for a line that may follow.
      {"Ctrl-C", "\x03", 130, kCheckOld.substr(0, kCheckOld.size() - 1), "^C\n"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(kNackRegisterRead);
    ChildProcess cli;
    SpawnOptions terminal;
    terminal.terminal = true;
    std::string error;
    ASSERT_TRUE(cli.Start(CliArgv(OnPort(sim, {})), terminal, error)) << error;
    ASSERT_TRUE(cli.WaitUntil([&] { return cli.Err().find("Continue? [y/N] ") != std::string::npos; },
                              kRunMs))
        << cli.Out() << cli.Err();
    // While it waits for the answer the unit's port stays open, and held.
    const Result second = RunCli(OnPort(sim, {"--check"}));
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(LastLine(second.out), kOpenFailed);
    EXPECT_EQ(second.err, "kq-flash-cli: " + sim.Path() + " is in use by another program: " +
                              "kq-flash-cli (pid " + std::to_string(cli.Pid()) + ")\n");

    cli.Type(c.typed);
    ASSERT_TRUE(cli.Wait(kRunMs));
    EXPECT_EQ(cli.ExitCode(), c.exitCode);
    EXPECT_EQ(cli.Out(), c.out);
    // The terminal echoes the answer with its line feed as CR LF; the
    // program's own line feeds on standard error go out as CR LF too.
    std::string err = "Continue? [y/N] " + c.err;
    for (size_t at = err.find('\n', 16); at != std::string::npos; at = err.find('\n', at + 2)) {
      if (err[at - 1] != '\r') err.insert(at, "\r");
    }
    EXPECT_EQ(cli.Err(), err);
  }
}

// With the log on the terminal as well, the prompt gets a line of its own
// and the log goes on below the answer.
TEST(CliEndToEnd, PromptOnTheTerminalOfTheLog) {
  Sim sim(kNackRegisterRead);
  ChildProcess cli;
  SpawnOptions terminal;
  terminal.terminal = true;
  terminal.outputOnTerminal = true;
  std::string error;
  ASSERT_TRUE(cli.Start(CliArgv(OnPort(sim, {})), terminal, error)) << error;
  ASSERT_TRUE(cli.WaitUntil([&] { return cli.Err().find("[y/N] ") != std::string::npos; }, kRunMs))
      << cli.Err();
  cli.Type("y\n");
  ASSERT_TRUE(cli.Wait(kRunMs));
  EXPECT_EQ(cli.ExitCode(), 1);
  std::string expected = kCheckOld + "Continue? [y/N] y\n" + kRegisterNack;
  for (size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2)) {
    expected.insert(at, "\r");  // the terminal sends each line feed as CR LF
  }
  EXPECT_EQ(cli.Err(), expected);
}

// With the log on the terminal of standard error, a note begins a line of
// its own after the whole log: the log's last line is not left open for it.
TEST(CliEndToEnd, NotesOnTheTerminalOfTheLogBeginALineOfTheirOwn) {
  const struct {
    const char* name;
    std::vector<std::string> simFlags;
    std::string expected;
  } cases[] = {
      {"current: the last line has text", {}, kCheckCurrent + kCheckedOnly},
      {"build 12: the last line is empty", {"--flash", "blank", "--build", "12"}, kCheckOld + kCheckedBuild12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim(c.simFlags);
    ChildProcess cli;
    SpawnOptions terminal;
    terminal.terminal = true;
    terminal.outputOnTerminal = true;
    std::string error;
    ASSERT_TRUE(cli.Start(CliArgv(OnPort(sim, {"--check"})), terminal, error)) << error;
    ASSERT_TRUE(cli.Wait(kRunMs));
    std::string expected = c.expected;
    for (size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2)) {
      expected.insert(at, "\r");  // the terminal sends each line feed as CR LF
    }
    EXPECT_EQ(cli.Err(), expected);
  }
}

// A pseudo-terminal is no unit's bridge: the udev rule would not help, and
// the hint does not send the operator to it.
TEST(CliEndToEnd, PermissionHintForAPseudoTerminalNamesTheDeviceNotTheRule) {
  Sim sim({});
  ASSERT_EQ(::chmod(sim.Path().c_str(), 0), 0);
  SpawnOptions options;
  if (::geteuid() == 0) options.userId = 65534;  // root may open anything: run as nobody
  const Result run = RunCli(OnPort(sim, {"--check"}), kRunMs, options);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(LastLine(run.out), kOpenFailed);
  EXPECT_EQ(run.err, "kq-flash-cli: no permission to open " + sim.Path() +
                         ": this user may not open it; check the device's owner, group and mode\n");
}

}  // namespace
