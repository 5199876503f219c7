// What a run of kq-flash-cli leaves for a production line, end to end
// against kq-unit-sim: the JSON events, the audit file (a gate: a run that
// cannot record does not pass), and the command that finishes an update
// left incomplete, whether by a failure or by a stop request.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "testkit/ser2net_server.h"
#include "testkit/temp_dir.h"

namespace {

using namespace clie2e;

std::string Incomplete(const std::string& how, const std::string& command) {
  return "kq-flash-cli: " + how + " the unit's flash was being programmed: the flash is now incomplete, and the unit "
         "will not start from it after a power cycle. Keep the unit powered and finish the update with:\n    " +
         command + "\n";
}

// A port named by hand has no serial number; a port that never opened is no unit found.
TEST(CliRecords, OnlyAPortThatOpenedIsAUnitFound) {
  Sim sim({});
  const Result opened = RunCli(OnPort(sim, {"--check", "--json"}));
  EXPECT_EQ(opened.exitCode, 3) << opened.err;
  const std::vector<json> found = EventsOf(JsonLines(opened.out), "unit_found");
  ASSERT_EQ(found.size(), 1u) << opened.out;
  EXPECT_EQ(found[0]["serial"], nullptr);
  EXPECT_EQ(found[0]["path"], sim.Path());
  EXPECT_EQ(found[0]["unit"], sim.Path());

  kqtest::TempDir dir;
  const Result missing = RunCli({"--variant", "ferro", "--port", dir.File("none"), "--json"});
  EXPECT_EQ(missing.exitCode, 1);
  const std::vector<json> events = JsonLines(missing.out);
  EXPECT_TRUE(EventsOf(events, "unit_found").empty()) << missing.out;
  ASSERT_EQ(EventsOf(events, "unit_finished").size(), 1u) << missing.out;
  EXPECT_EQ(EventsOf(events, "unit_finished")[0]["result"], "failed");
  EXPECT_EQ(events.back()["event"], "run_finished");
}

// A port that will not open: the log keeps its fixed line, and the event and
// the audit line carry the real cause, its word and the sentence standard
// error gives.
TEST(CliRecords, APortThatWillNotOpenLeavesItsCauseInEveryRecord) {
  kqtest::TempDir dir;
  const std::string file = dir.File("plain-file");
  const std::string audit = dir.File("audit.jsonl");
  ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  ASSERT_EQ(::close(::open(audit.c_str(), O_CREAT | O_WRONLY, 0666)), 0);
  ASSERT_EQ(::chmod(audit.c_str(), 0666), 0);
  Sim denied({});
  ASSERT_EQ(::chmod(denied.Path().c_str(), 0), 0);
  SpawnOptions nobody;
  if (::geteuid() == 0) {
    nobody.userId = 65534;  // root may open anything: run as nobody
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  }
  const std::string closed = kqtest::LoopbackPortName(kqtest::FreeLoopbackPort());
  const std::string closedPort = closed.substr(closed.rfind(':') + 1);
  struct Case {
    std::string port;
    SpawnOptions as;
    std::string cause;
    std::string sentence;
  };
  const Case cases[] = {
      {dir.File("no-such-tty"), SpawnOptions{}, "no_device",
       "cannot open " + dir.File("no-such-tty") + ": there is no such device (is the unit plugged in, and the name "
       "right?)"},
      {file, SpawnOptions{}, "not_a_terminal", "cannot use " + file + ": it is not a serial device (not a terminal)"},
      {closed, SpawnOptions{}, "refused",
       "cannot connect to " + closed + ": the connection was refused (is ser2net running on 127.0.0.1, serving port " +
           closedPort + "?)"},
      {"rfc2217://no-such-host.invalid:4001", SpawnOptions{}, "host_unknown",
       "cannot connect to rfc2217://no-such-host.invalid:4001: the host name no-such-host.invalid is unknown"},
      {denied.Path(), nobody, "permission",
       "no permission to open " + denied.Path() + ": this user may not open it; check the device's owner, group and "
       "mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const Result run = RunCli({"--variant", "ferro", "--port", c.port, "--yes", "--json", "--log", audit}, kRunMs, c.as);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "kq-flash-cli: " + c.sentence + "\n");
    const std::vector<json> finished = EventsOf(JsonLines(run.out), "unit_finished");
    ASSERT_EQ(finished.size(), 1u) << run.out;
    EXPECT_EQ(finished[0]["error"], "*** Error (SER) *** : Unable to open Serial COM Port (already in use ?) ")
        << "the log's fixed line stays";
    EXPECT_EQ(finished[0]["cause"], c.cause);
    EXPECT_EQ(finished[0]["cause_sentence"], c.sentence);
    const std::vector<json> lines = JsonLines(kqtest::ReadFile(audit));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["path"], c.port);
    EXPECT_EQ(lines.back()["cause"], c.cause);
    EXPECT_EQ(lines.back()["cause_sentence"], c.sentence);
  }
}

// A refused flash block: the flash is as incomplete as after an
// interruption, and every record says so with the command that finishes it.
TEST(CliRecords, AFailureWhileProgrammingSaysHowToFinishTheUpdate) {
  // Mailbox commands before the fifth block: two in the check, the tag
  // words, control register 35 read and written, six sector erases, four blocks.
  Sim sim({"--flash", "blank", "--build", "12", "--nack", "16"});
  kqtest::TempDir dir;
  const Result run = RunCli(OnPort(sim, {"--yes", "--json", "--log", dir.File("audit.jsonl")}));
  EXPECT_EQ(run.exitCode, 1);
  const std::string finish =
      "kq-flash-cli --variant ferro --port " + sim.Path() + " --yes --log " + dir.File("audit.jsonl");
  EXPECT_EQ(run.err, Incomplete("the update failed while", finish));
  const std::vector<json> events = JsonLines(run.out);
  ASSERT_GE(events.size(), 2u);
  const json& end = events[events.size() - 2];
  const json& runEnd = events.back();
  EXPECT_EQ(end["event"], "unit_finished");
  EXPECT_EQ(end["flash_incomplete"], true);
  EXPECT_EQ(end["finish_command"], finish);
  EXPECT_EQ(end["phase"], "program");
  EXPECT_EQ(end["error"], "*** Error (OKQ) *** : Risc cmd NACK response recieved ***");
  EXPECT_EQ(runEnd["event"], "run_finished");
  EXPECT_EQ(runEnd["exit_code"], 1);
  const std::vector<json> audit = JsonLines(kqtest::ReadFile(dir.File("audit.jsonl")));
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(end["cause"], "flash_incomplete");
  for (const char* key : {"result", "exit_code", "error", "phase", "flash_incomplete", "finish_command",
                          "build_before", "build_after", "cause", "cause_sentence"}) {
    EXPECT_EQ(audit[0][key], end[key]) << key;
  }
  EXPECT_EQ(audit[0]["run_id"], runEnd["run_id"]);
  EXPECT_EQ(audit[0]["path"], sim.Path());
}

// SIGINT, SIGTERM and SIGHUP while the flash is written: the audit line and
// the last events are there, with the status the process ends with.
TEST(CliRecords, AStopRequestLeavesTheAuditLineAndTheLastEvents) {
  Sim sim({"--flash", "blank", "--build", "12"});
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    kqtest::TempDir dir;
    const std::string finish =
        "kq-flash-cli --variant ferro --port " + sim.Path() + " --yes --log " + dir.File("audit.jsonl");
    ChildProcess cli;
    std::string error;
    ASSERT_TRUE(cli.Start(CliArgv(OnPort(sim, {"--yes", "--json", "--log", dir.File("audit.jsonl")})), SpawnOptions{},
                          error))
        << error;
    ASSERT_TRUE(cli.WaitUntil([&] { return cli.Out().find(R"("phase":"program","seconds")") != std::string::npos; },
                              kFullRunMs))
        << cli.Out() << cli.Err();
    cli.Signal(signal);
    ASSERT_TRUE(cli.Wait(kRunMs));
    const int status = 128 + signal;
    EXPECT_EQ(cli.ExitCode(), status);
    EXPECT_EQ(cli.Err(), Incomplete("interrupted while", finish));
    const std::vector<json> events = JsonLines(cli.Out());
    ASSERT_GE(events.size(), 2u);
    const json& end = events[events.size() - 2];
    EXPECT_EQ(end["event"], "unit_finished");
    EXPECT_EQ(end["result"], "interrupted");
    EXPECT_EQ(end["exit_code"], status);
    EXPECT_EQ(end["finish_command"], finish);
    EXPECT_EQ(events.back()["event"], "run_finished");
    EXPECT_EQ(events.back()["exit_code"], status);
    const std::vector<json> audit = JsonLines(kqtest::ReadFile(dir.File("audit.jsonl")));
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0]["result"], "interrupted");
    EXPECT_EQ(audit[0]["exit_code"], status);
    EXPECT_EQ(audit[0]["phase"], "program");
    EXPECT_EQ(audit[0]["flash_incomplete"], true);
    EXPECT_EQ(audit[0]["run_id"], events.back()["run_id"]);
  }
}

// The command printed after a stop keeps the run's trail: run as printed by
// a shell, it appends to the same audit file (a path with a blank and a
// quote), with the same retries, and finishes the unit.
TEST(CliRecords, TheFinishingCommandKeepsTheTrailAndRunsAsPrinted) {
  Sim sim({"--flash", "blank", "--build", "12"});
  kqtest::TempDir dir;
  const std::string audit = dir.File("line 3's audit.jsonl");
  const std::string records = dir.File("records.sqlite");
  ChildProcess cli;
  std::string error;
  ASSERT_TRUE(cli.Start(CliArgv(OnPort(sim, {"--yes", "--log", audit, "--retry", "1", "--records", records,
                                             "--station-name", "bench \"3\""})),
                        SpawnOptions{}, error))
      << error;
  ASSERT_TRUE(cli.WaitUntil([&] { return cli.Out().find("  > Programming image. . ") != std::string::npos; },
                            kFullRunMs))
      << cli.Out();
  cli.Signal(SIGTERM);
  ASSERT_TRUE(cli.Wait(kRunMs));
  EXPECT_EQ(cli.ExitCode(), 143);
  const std::string finish = "kq-flash-cli --variant ferro --port " + sim.Path() + " --yes --log '" +
                             dir.File("line 3'\\''s audit.jsonl") + "' --retry 1 --records " + records +
                             " --station-name 'bench \"3\"'";
  EXPECT_EQ(cli.Err(), Incomplete("interrupted while", finish));

  const std::string bin = kqtest::ProgramPath("kq-flash-cli");
  const std::string path = "PATH='" + bin.substr(0, bin.rfind('/')) + "':\"$PATH\"; ";
  ChildProcess shell;
  ASSERT_TRUE(shell.Start({"/bin/sh", "-c", path + finish}, SpawnOptions{}, error)) << error;
  ASSERT_TRUE(shell.Wait(kFullRunMs));
  EXPECT_EQ(shell.ExitCode(), 0) << shell.Out() << shell.Err();
  const std::vector<json> lines = JsonLines(kqtest::ReadFile(audit));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["result"], "interrupted");
  EXPECT_EQ(lines[0]["finish_command"], finish);
  EXPECT_EQ(lines[1]["result"], "verified");
  EXPECT_EQ(lines[1]["path"], sim.Path());
  EXPECT_NE(lines[1]["run_id"], lines[0]["run_id"]);
  // Both runs are in the station's records, under its name.
  const Result report = RunCli({"--report", "--records", records, "--station", "bench \"3\"", "--format", "json"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const json total = json::parse(report.out)["total"];
  EXPECT_EQ(total["runs"], 2) << report.out;
  EXPECT_EQ(total["verified"], 1) << report.out;
}

// A unit chosen by its serial number is advised by it: another unit of its
// variant on the same machine is never the one a finishing command takes.
TEST(CliRecords, AUnitChosenByItsSerialNumberIsFinishedByIt) {
  ChildProcess cli;
  std::string error;
  ASSERT_TRUE(cli.Start(CliArgv({"--simulate", "--serial", "SIM-FERRO-1", "--yes"}), SpawnOptions{}, error)) << error;
  ASSERT_TRUE(cli.WaitUntil([&] { return cli.Out().find("  > Programming image. . ") != std::string::npos; },
                            kFullRunMs))
      << cli.Out();
  cli.Signal(SIGINT);
  ASSERT_TRUE(cli.Wait(kRunMs));
  EXPECT_EQ(cli.ExitCode(), 130);
  EXPECT_EQ(cli.Err(), Incomplete("interrupted while", "kq-flash-cli --simulate --serial SIM-FERRO-1 --yes"));
}

// The audit file is a gate: one that cannot be opened stops the run before
// the unit is touched, and a line that cannot be written fails the run.
TEST(CliRecords, TheAuditFileIsAGate) {
  kqtest::TempDir dir;
  const std::string frames = dir.File("frames.log");
  const std::string readOnly = dir.File("read-only.jsonl");
  ASSERT_EQ(::close(::open(readOnly.c_str(), O_CREAT | O_WRONLY, 0444)), 0);
  SpawnOptions nobody;
  if (::geteuid() == 0) {
    nobody.userId = 65534;  // root may write anything: run as nobody
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  }
  struct Case {
    std::string file;
    SpawnOptions as;
    std::string reason;
  };
  const Case cases[] = {
      {dir.File("no-folder/audit.jsonl"), SpawnOptions{}, "No such file or directory"},
      {readOnly, nobody, "Permission denied"},
  };
  Sim untouched({"--log", frames});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result run = RunCli(OnPort(untouched, {"--yes", "--log", c.file}), kRunMs, c.as);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kq-flash-cli: cannot open the audit file " + c.file + ": " + c.reason +
                           "; nothing was sent to any unit\n");
  }
  untouched.Stop();
  EXPECT_EQ(kqtest::ReadFile(frames), "") << "the unit saw traffic";

  // A full disk: the check ran, but unrecorded it does not count.
  Sim sim({});
  const Result full = RunCli(OnPort(sim, {"--check", "--json", "--log", "/dev/full"}));
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_EQ(full.err, "kq-flash-cli: the unit runs the expected build; its flash was not read (--check)\n"
                      "kq-flash-cli: the audit line was not written (/dev/full: No space left on device); the run "
                      "counts as failed\n");
  const std::vector<json> ended = EventsOf(JsonLines(full.out), "unit_finished");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["exit_code"], 1);
  EXPECT_EQ(ended[0]["result"], "failed");
}

// A line left torn at the end of the audit (a station killed while it wrote
// it, a disk that was full) stays as it was, and the next run's line begins
// a line of its own: whole, it reads as one. A whole last line gets no
// empty line after it.
TEST(CliRecords, ALineLeftTornInTheAuditDoesNotSwallowTheNextOne) {
  kqtest::TempDir dir;
  const std::string torn = "{\"attempt\":1,\"build_after\":null,\"error\":null,\"exit_code\":0,\"fin";
  struct Case {
    std::string before;
    std::string kept;  // what stays ahead of the new line
  };
  const Case cases[] = {
      {torn, torn + "\n"},
      {"{\"whole\":true}\n", "{\"whole\":true}\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string audit = dir.File("audit-" + std::to_string(&c - cases) + ".jsonl");
    if (!c.before.empty()) {
      const int fd = ::open(audit.c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_EQ(::write(fd, c.before.data(), c.before.size()), static_cast<ssize_t>(c.before.size()));
      ::close(fd);
    }
    for (int run = 0; run < 2; ++run) {
      const Result check = RunCli({"--simulate", "--variant", "ferro", "--check", "--log", audit});
      EXPECT_EQ(check.exitCode, 2) << check.err;
    }
    const std::string text = kqtest::ReadFile(audit);
    ASSERT_EQ(text.substr(0, c.kept.size()), c.kept);
    const std::vector<json> lines = JsonLines(text.substr(c.kept.size()));
    ASSERT_EQ(lines.size(), 2u) << text;
    for (const json& line : lines) EXPECT_EQ(line["result"], "programming_needed");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), (c.kept.empty() ? 0 : 1) + 2) << text;
  }
}

}  // namespace
