// kq-flash-cli with several units on a mocked USB device tree (this program
// runs under umockdev-wrapper; the programs it starts inherit the
// redirection): --list, --serial and --all, with serial numbers that no
// terminal should see raw, and units served by real kq-unit-sim processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "product/unit_variants.h"
#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "testkit/child_process.h"
#include "tests/support/mock_bridge_fixture.h"
#include "testkit/sim_process.h"
#include "testkit/temp_dir.h"

namespace {

using clie2e::DeviceBytes;
using clie2e::EventsOf;
using clie2e::JsonLines;
using clie2e::CliArgv;
using clie2e::kRunMs;
using clie2e::Result;
using clie2e::RunCli;
using clie2e::Sim;
using kqtest::Bridge;
using nlohmann::json;

const std::string kEscape = "A\x1b[2J\x1b]0;pwned\x07";
const std::string kLineFeed = "LINE\nFEED";
const std::string kBackslash = "BACK\\SLASH";
const std::string kInvalid = "BAD\xff\xfe";
const std::string kLong(300, 'L');
const uint16_t kPidA = kVariantFerro.productId;
const uint16_t kPidB = kVariantLumen.productId;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A summary row with its time as "N ms" and one blank after it, so that a
// row can be compared whatever the run took.
std::string WithTimeMasked(const std::string& row) {
  const size_t ms = row.find(" ms ");
  if (ms == std::string::npos) return row;
  size_t start = ms;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(row[start - 1]))) --start;
  size_t end = ms + 3;
  while (end < row.size() && row[end] == ' ') ++end;
  return row.substr(0, start) + "N ms " + row.substr(end);
}

// No byte that a terminal acts on: controls other than the line feed, and
// nothing outside ASCII (our escapes and texts are ASCII).
void ExpectTerminalSafe(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "byte " << int(c) << " at " << i << " in\n" << text;
  }
}

using Rack = kqtest::BedTest;

// Units whose bridges report serial numbers no terminal should see raw,
// beside a decoy of another maker.
class OddSerials : public Rack {
 protected:
  void SetUp() override {
    Rack::SetUp();
    Add({{"1-2", UNIT_VID, kPidA, kEscape.c_str(), 0, "usb-Orvel_KQ_A\x1b[2J-if00-port0"},
         {"1-3", UNIT_VID, kPidA, kLineFeed.c_str(), 1},
         {"1-4", UNIT_VID, kPidA, kBackslash.c_str(), 2},
         {"1-5", UNIT_VID, kPidB, kInvalid.c_str(), 3},
         {"1-6", UNIT_VID, kPidB, kLong.c_str(), 4},
         {"1-7", 0x0403, 0x6001, "DECOY", 5}});
  }
  // In the order of --list: variant A's bridges, then B's.
  const std::vector<std::string> serials = {kEscape, kLineFeed, kBackslash, kInvalid, kLong};
};

TEST_F(OddSerials, ListShowsEveryUnitEscapedAndJsonKeepsTheBytes) {
  const Result text = RunCli({"--list"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  ExpectTerminalSafe(text.out);
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_EQ(lines.size(), 6u) << text.out;
  EXPECT_EQ(lines[0].rfind("variant", 0), 0u);
  const std::vector<std::string> shown = {
      "A\\x1b[2J\\x1b]0;pwned\\x07", "LINE\\x0aFEED", "BACK\\\\SLASH", "BAD\\xff\\xfe",
      std::string(37, 'L') + "..."};
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_NE(lines[i + 1].find(" " + shown[i] + " "), std::string::npos) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find("/dev/ttyUSB" + std::to_string(i)), std::string::npos) << lines[i + 1];
  }
  EXPECT_NE(lines[1].find("/dev/serial/by-id/usb-Orvel_KQ_A\\x1b[2J-if00-port0"), std::string::npos);
  EXPECT_EQ(text.out.find("DECOY"), std::string::npos);

  const Result array = RunCli({"--list", "--json"});
  EXPECT_EQ(array.exitCode, 0) << array.err;
  ASSERT_TRUE(json::accept(array.out)) << array.out;
  const json units = json::parse(array.out);
  ASSERT_EQ(units.size(), serials.size());
  for (size_t i = 0; i < serials.size(); ++i) {
    EXPECT_EQ(DeviceBytes(units[i], "serial"), serials[i]) << i;
    EXPECT_EQ(units[i]["path"], "/dev/ttyUSB" + std::to_string(i));
    EXPECT_EQ(units[i]["bus_path"], "1-" + std::to_string(i + 2));
    EXPECT_EQ(units[i]["variant"], i < 3 ? "ferro" : "lumen");
  }
  EXPECT_EQ(DeviceBytes(units[0], "by_id"), "/dev/serial/by-id/usb-Orvel_KQ_A\x1b[2J-if00-port0");
  EXPECT_EQ(units[3]["serial"], "BAD\u00ff\u00fe");
  EXPECT_EQ(units[3]["serial_hex"], "424144fffe");

  const Result lumen = RunCli({"--list", "--variant", "lumen"});
  EXPECT_EQ(Lines(lumen.out).size(), 3u) << lumen.out;
}

TEST_F(OddSerials, SerialChoosesByTheExactBytes) {
  Sim sims({"--variant", "ferro"});
  Serve(1, sims.Path(0));  // only the line-feed unit answers
  const Result chosen = RunCli({"--serial", kLineFeed, "--check"});
  EXPECT_EQ(chosen.exitCode, 3) << chosen.out << chosen.err;
  EXPECT_NE(chosen.out.find("Current Firmware is up-to-date"), std::string::npos) << chosen.out;

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case refused[] = {
      {{"--serial", "LINE"}, "no unit with the serial number LINE is attached; the attached units' serial "
                             "numbers: A\\x1b[2J\\x1b]0;pwned\\x07, LINE\\x0aFEED, BACK\\\\SLASH, BAD\\xff\\xfe, " +
                                 std::string(37, 'L') + "...\n"},
      {{"--serial", kInvalid, "--variant", "ferro"},
       "the unit with the serial number BAD\\xff\\xfe is a KQ Lumen, not the variant that --variant names\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.error);
    const Result run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kq-flash-cli: " + c.error);
  }
}

TEST_F(Rack, TwoBridgesWithOneSerialNumberAreAnErrorNotAGuess) {
  Add({{"1-2", UNIT_VID, kPidA, "TWIN", 0}, {"1-3", UNIT_VID, kPidB, "TWIN", 1}});
  const Result run = RunCli({"--serial", "TWIN", "--check"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("more than one bridge reports the serial number TWIN"), std::string::npos) << run.err;
}

// Every odd unit checked at once: the JSON and the audit file carry each
// serial number exactly, the terminal output carries none raw.
TEST_F(OddSerials, AllAtOnceKeepsEachUnitsBytesInJsonAndAudit) {
  Sim ferro({"--variant", "ferro"}, 3);
  Sim lumen({"--variant", "lumen"}, 2);
  for (int tty = 0; tty < 5; ++tty) Serve(tty, tty < 3 ? ferro.Path(tty) : lumen.Path(tty - 3));
  kqtest::TempDir dir;
  const Result run = RunCli({"--all", "--check", "--json", "--log", dir.File("audit.jsonl")});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  ExpectTerminalSafe(run.out);  // JSON with ensure_ascii
  std::map<std::string, json> finished;
  for (const json& event : JsonLines(run.out)) {
    if (event["event"] == "unit_finished") finished[DeviceBytes(event, "unit")] = event;
  }
  const std::vector<json> audit = JsonLines(kqtest::ReadFile(dir.File("audit.jsonl")));
  ASSERT_EQ(audit.size(), serials.size());
  for (const std::string& serial : serials) {
    ASSERT_EQ(finished.count(serial), 1u) << serial;
    EXPECT_EQ(finished[serial]["result"], "build_current");
    EXPECT_EQ(finished[serial]["exit_code"], 3);
    EXPECT_EQ(std::count_if(audit.begin(), audit.end(), [&](const json& line) {
                return DeviceBytes(line, "serial") == serial && line["exit_code"] == 3;
              }), 1) << serial;
  }
}

// The production line: a current unit, a blank one and one whose fifth
// flash block is refused, updated at once on the ports they are named by.
TEST(RackOnPorts, AllUpdatesEveryUnitAndReportsEachResult) {
  Sim current({"--variant", "ferro"});
  Sim blank({"--variant", "ferro", "--flash", "blank", "--build", "12"});
  // Mailbox commands before the fifth block: two in the check, control
  // register 35, six sector erases, four blocks.
  Sim badBlock({"--variant", "ferro", "--flash", "blank", "--build", "12", "--nack", "16"});
  const std::string kCurrent = current.Path(0), kBlank = blank.Path(0), kBad = badBlock.Path(0);
  kqtest::TempDir dir;
  const Result run = RunCli({"--all", "--yes", "--variant", "ferro", "--port", kCurrent, "--port", kBlank,
                          "--port", kBad, "--json", "--log", dir.File("audit.jsonl")});
  EXPECT_EQ(run.exitCode, 1) << run.err;

  const std::vector<json> all = JsonLines(run.out);
  ASSERT_FALSE(all.empty());
  // The run's last event counts its units by result.
  const json& finished = all.back();
  EXPECT_EQ(finished["event"], "run_finished");
  EXPECT_EQ(finished["exit_code"], 1);
  EXPECT_EQ(finished["units"], json::parse(R"({"build_current":0,"failed":1,"interrupted":0,"programming_needed":0,"verified":2})"));
  std::map<std::string, std::vector<json>> events;
  for (size_t i = 0; i + 1 < all.size(); ++i) events[all[i]["unit"].get<std::string>()].push_back(all[i]);
  const std::map<std::string, std::vector<std::string>> steps = {
      {kCurrent, {"check", "verify"}}, {kBlank, {"check", "program", "verify"}}, {kBad, {"check", "program"}}};
  const std::map<std::string, std::string> results = {
      {kCurrent, "verified"}, {kBlank, "verified"}, {kBad, "failed"}};
  ASSERT_EQ(events.size(), 3u) << run.out;
  for (const auto& [unit, list] : events) {
    SCOPED_TRACE(unit);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front()["event"], "unit_found");
    EXPECT_EQ(list.back()["event"], "unit_finished");
    EXPECT_EQ(list.back()["result"], results.at(unit)) << list.back();
    std::vector<std::string> started;
    std::string open;
    std::map<std::string, int> lastPercent;
    for (const json& event : list) {
      if (event["event"] == "step_started") {
        EXPECT_EQ(open, "") << "a step started inside another";
        open = event["name"];
        started.push_back(open);
      } else if (event["event"] == "step_ended") {
        EXPECT_EQ(event["name"], open);
        open.clear();
      } else if (event["event"] == "progress") {
        EXPECT_NE(open, "");
        const std::string phase = event["phase"];
        EXPECT_GE(event["percent"].get<int>(), lastPercent[phase]) << event;
        lastPercent[phase] = event["percent"];
      }
    }
    EXPECT_EQ(started, steps.at(unit));
  }
  const json& failedStep = events[kBad][events[kBad].size() - 2];
  EXPECT_EQ(failedStep["event"], "step_ended");
  EXPECT_EQ(failedStep["result"], "failed");
  EXPECT_EQ(failedStep["error"], "*** Error (OKQ) *** : Risc cmd NACK response recieved ***");
  EXPECT_EQ(events[kCurrent].back()["build_before"], 13);
  EXPECT_EQ(events[kBlank].back()["build_before"], 12);
  EXPECT_EQ(events[kBlank].back()["build_after"], 13);
  // A port named by hand is no serial number: the unit is named by its path.
  EXPECT_EQ(events[kBlank].front()["serial"], nullptr);
  EXPECT_EQ(events[kBlank].front()["path"], kBlank);
  // The refused block left the flash incomplete, and the end says how to finish it.
  const json& bad = events[kBad].back();
  EXPECT_EQ(bad["flash_incomplete"], true);
  EXPECT_EQ(bad["phase"], "program");
  const std::string finishBad = "kq-flash-cli --variant ferro --port " + kBad + " --yes --log " + dir.File("audit.jsonl");
  EXPECT_EQ(bad["finish_command"], finishBad);
  EXPECT_NE(run.err.find("[" + kBad + "] kq-flash-cli: the update failed while the unit's flash was being programmed: "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("[" + kBad + "]     " + finishBad + "\n"), std::string::npos) << run.err;
  // After the summary, the one unit left incomplete and what finishes it.
  EXPECT_TRUE(run.err.ends_with("kq-flash-cli: 1 of 3 units left incomplete; finish it with:\n    " + finishBad + "\n"))
      << run.err;

  // The audit lines say what happened, each under the run's id.
  const std::vector<json> audit = JsonLines(kqtest::ReadFile(dir.File("audit.jsonl")));
  ASSERT_EQ(audit.size(), 3u);
  for (const json& line : audit) {
    SCOPED_TRACE(line.dump());
    EXPECT_EQ(line["result"], results.at(line["path"]));
    EXPECT_EQ(line["serial"], nullptr);
    EXPECT_EQ(line["run_id"], finished["run_id"]);
    for (const char* key : {"time", "host", "variant", "build_before", "build_after", "exit_code", "seconds",
                            "program_version", "error", "phase", "flash_incomplete", "finish_command"}) {
      EXPECT_TRUE(line.contains(key)) << key;
    }
    const bool failed = line["path"] == kBad;
    EXPECT_EQ(line["error"], failed ? json("*** Error (OKQ) *** : Risc cmd NACK response recieved ***") : json(nullptr));
    EXPECT_EQ(line["flash_incomplete"], failed);
    EXPECT_EQ(line["build_after"], failed ? json(nullptr) : json(13));
  }

  // The same for people: the summary names each result, the exit status the worst.
  const Result text = RunCli({"--all", "--check", "--variant", "ferro", "--port", kCurrent, "--port", kBlank});
  EXPECT_EQ(text.exitCode, 2) << text.err;
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_GE(lines.size(), 3u);
  const auto row = [&](const std::string& unit) {
    for (const std::string& line : lines) {
      if (line.rfind(unit + " ", 0) == 0) return line;
    }
    return std::string();
  };
  EXPECT_EQ(lines[lines.size() - 3].rfind("unit ", 0), 0u) << text.out;
  // Each row shows its time, a --check's in milliseconds, and why the unit did not verify.
  EXPECT_TRUE(WithTimeMasked(row(kCurrent))
                  .ends_with(" KQ Ferro  13            build_current       N ms --check: build 13 is current, flash not read"))
      << text.out;
  EXPECT_TRUE(WithTimeMasked(row(kBlank))
                  .ends_with(" KQ Ferro  12            programming_needed  N ms build 12 is not 13: programming not taken"))
      << text.out;
}

// Ctrl-C (or SIGTERM) in the middle of a rack's programming: every unit
// stops, the ports are free at once, the summary shows every unit, standard
// error gives one command that finishes them all, and the audit lines and
// the last events carry the status the process ends with. The command, run
// as printed, finishes both units into the same audit file.
TEST(RackOnPorts, AStopRequestEndsEveryUnitAndOneCommandFinishesThem) {
  Sim sims({"--variant", "ferro", "--flash", "blank", "--build", "12", "--pace-sleep"}, 2);
  const std::string a = sims.Path(0), b = sims.Path(1);
  for (const int signal : {SIGINT, SIGTERM}) {
    const bool withJson = signal == SIGTERM;
    SCOPED_TRACE(withJson ? "SIGTERM, with --json" : "Ctrl-C");
    kqtest::TempDir dir;
    std::vector<std::string> argv =
        CliArgv({"--all", "--yes", "--variant", "ferro", "--port", a, "--port", b, "--log", dir.File("audit.jsonl"),
                 "--retry", "2"});
    if (withJson) argv.push_back("--json");
    kqtest::ChildProcess cli;
    std::string error;
    ASSERT_TRUE(cli.Start(argv, kqtest::SpawnOptions{}, error)) << error;
    // One line of the output that holds both texts.
    const auto lineHas = [&](const std::string& first, const std::string& second) {
      const std::string& out = cli.Out();
      for (size_t at = out.find(first); at != std::string::npos; at = out.find(first, at + 1)) {
        const size_t start = out.rfind('\n', at) + 1;  // 0 on the first line
        const size_t end = out.find('\n', at);
        if (end != std::string::npos && out.substr(start, end - start).find(second) != std::string::npos) return true;
      }
      return false;
    };
    // A unit's erase line goes out once its programming line begins.
    const auto programming = [&](const std::string& port) {
      return withJson ? lineHas(R"("phase":"program","seconds":)", "\"unit\":\"" + port + "\"")
                  : lineHas("[" + port + "]   > Erasing Flash", "");
    };
    ASSERT_TRUE(cli.WaitUntil([&] { return programming(a) && programming(b); }, kRunMs)) << cli.Out() << cli.Err();
    cli.Signal(signal);
    ASSERT_TRUE(cli.Wait(kRunMs));
    const int status = 128 + signal;
    EXPECT_EQ(cli.ExitCode(), status);
    const std::string finish = "kq-flash-cli --all --variant ferro --port " + a + " --port " + b + " --yes --log " +
                               dir.File("audit.jsonl") + " --retry 2";
    EXPECT_EQ(cli.Err(), "kq-flash-cli: interrupted: 2 of 2 units left incomplete; finish them with:\n    " + finish +
                             "\n");
    if (!withJson) {
      const std::vector<std::string> lines = Lines(cli.Out());
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[lines.size() - 3].rfind("unit ", 0), 0u) << cli.Out();
      for (size_t row = lines.size() - 2; row < lines.size(); ++row) {
        EXPECT_NE(lines[row].find(" interrupted "), std::string::npos) << lines[row];
        EXPECT_TRUE(lines[row].ends_with(" interrupted during programming: the flash is incomplete")) << lines[row];
      }
    }
    const std::vector<json> audit = JsonLines(kqtest::ReadFile(dir.File("audit.jsonl")));
    ASSERT_EQ(audit.size(), 2u);
    for (const json& line : audit) {
      EXPECT_EQ(line["result"], "interrupted");
      EXPECT_EQ(line["exit_code"], status);
      EXPECT_EQ(line["flash_incomplete"], true);
    }
    if (withJson) {
      const std::vector<json> events = JsonLines(cli.Out());
      const std::vector<json> ended = EventsOf(events, "unit_finished");
      ASSERT_EQ(ended.size(), 2u) << cli.Out();
      for (const json& end : ended) {
        EXPECT_EQ(end["result"], "interrupted");
        EXPECT_EQ(end["exit_code"], status);
        EXPECT_EQ(end["finish_command"], "kq-flash-cli --variant ferro --port " + end["unit"].get<std::string>() +
                                             " --yes --log " + dir.File("audit.jsonl") + " --retry 2");
      }
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back()["event"], "run_finished");
      EXPECT_EQ(events.back()["exit_code"], status);
      EXPECT_EQ(events.back()["units"]["interrupted"], 2);
    }

    // Nothing is left held: the next run opens both ports at once.
    const Result again = RunCli({"--all", "--check", "--variant", "ferro", "--port", a, "--port", b});
    EXPECT_EQ(again.exitCode, 2) << again.err;
    if (!withJson) continue;

    // The command as a shell reads it finishes both, in the same audit trail.
    const std::string bin = kqtest::ProgramPath("kq-flash-cli");
    kqtest::ChildProcess shell;
    ASSERT_TRUE(shell.Start({"/bin/sh", "-c", "PATH='" + bin.substr(0, bin.rfind('/')) + "':\"$PATH\"; " + finish},
                            kqtest::SpawnOptions{}, error))
        << error;
    ASSERT_TRUE(shell.Wait(clie2e::kFullRunMs));
    EXPECT_EQ(shell.ExitCode(), 0) << shell.Out() << shell.Err();
    std::map<std::string, std::string> last;  // each port's last result, after any retry
    for (const json& line : JsonLines(kqtest::ReadFile(dir.File("audit.jsonl")))) last[line["path"]] = line["result"];
    EXPECT_EQ(last[a], "verified");
    EXPECT_EQ(last[b], "verified");
  }
}

// Two programs appending to one audit file at once: every line lands whole.
TEST(RackOnPorts, AuditLinesOfConcurrentRunsStayWhole) {
  kqtest::TempDir dir;
  const std::string file = dir.File("audit.jsonl");
  std::vector<std::unique_ptr<kqtest::ChildProcess>> runs;
  for (int i = 0; i < 2; ++i) {
    runs.push_back(std::make_unique<kqtest::ChildProcess>());
    std::string error;
    ASSERT_TRUE(runs.back()->Start(CliArgv({"--simulate", "--all", "--check", "--log", file}),
                                   kqtest::SpawnOptions{}, error)) << error;
  }
  for (auto& run : runs) ASSERT_TRUE(run->Wait(kRunMs));
  const std::vector<json> audit = JsonLines(kqtest::ReadFile(file));
  ASSERT_EQ(audit.size(), 4u);
  EXPECT_EQ(std::count_if(audit.begin(), audit.end(), [](const json& line) { return line["serial"] == "SIM-FERRO-1"; }), 2);
}

// The same rack for people: each unit's lines marked, whole, and the summary.
TEST_F(Rack, AllForPeopleMarksEachLineAndEndsWithTheSummary) {
  Add({{"1-2", UNIT_VID, kPidA, "CURRENT", 0}, {"1-3", UNIT_VID, kPidB, "OLD", 1}});
  Sim current({"--variant", "ferro"});
  Sim old({"--variant", "lumen", "--build", "12"});
  Serve(0, current.Path(0));
  Serve(1, old.Path(0));
  const Result run = RunCli({"--all"});  // no --yes: the old unit is not programmed
  EXPECT_EQ(run.exitCode, 2) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  size_t summary = 0;
  while (summary < lines.size() && !lines[summary].empty()) {
    const std::string& line = lines[summary++];
    EXPECT_TRUE(line.rfind("[CURRENT] ", 0) == 0 || line.rfind("[OLD] ", 0) == 0) << line;
  }
  EXPECT_NE(run.out.find("[CURRENT] --------------------------- End ---"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[OLD]   > Current Firmware is not up-to-date !"), std::string::npos) << run.out;
  ASSERT_EQ(lines.size(), summary + 4) << run.out;
  EXPECT_EQ(lines[summary + 1].rfind("unit     variant   build before  result              time", 0), 0u)
      << lines[summary + 1];
  EXPECT_EQ(lines[summary + 2].rfind("CURRENT  KQ Ferro  13            verified            ", 0), 0u)
      << lines[summary + 2];
  EXPECT_EQ(lines[summary + 3].rfind("OLD      KQ Lumen  12            programming_needed  ", 0), 0u)
      << lines[summary + 3];
  EXPECT_NE(run.err.find("[OLD] kq-flash-cli: the unit runs build 12"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// On a terminal, standard error shows a line per unit while it programs or
// verifies; standard output stays the marked log; --quiet leaves it out.
TEST(RackProgress, ShownOnATerminalOnlyAndNeverInTheLog) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "display");
    std::vector<std::string> argv = CliArgv({"--simulate", "--all", "--yes"});
    if (quiet) argv.push_back("--quiet");
    kqtest::ChildProcess cli;
    kqtest::SpawnOptions onTerminal;
    onTerminal.terminal = true;
    std::string error;
    ASSERT_TRUE(cli.Start(argv, onTerminal, error)) << error;
    ASSERT_TRUE(cli.Wait(kRunMs));
    EXPECT_EQ(cli.ExitCode(), 0) << cli.Err();
    EXPECT_EQ(cli.Out().find('\x1b'), std::string::npos);
    EXPECT_NE(cli.Out().find("[SIM-FERRO-1] --------------------------- End ---"), std::string::npos) << cli.Out();
    const bool shown = cli.Err().find("[SIM-FERRO-1] program [") != std::string::npos &&
                       cli.Err().find("[SIM-LUMEN-1] verify  [") != std::string::npos &&
                       cli.Err().find(" left") != std::string::npos;
    EXPECT_EQ(shown, !quiet) << cli.Err();
  }
}

// With --json every unit's progress events go out a few times a second
// each, all around the display: it is still drawn ten times a second at most.
TEST(RackProgress, RedrawnTenTimesASecondAtMostHoweverMuchGoesOutAroundIt) {
  kqtest::ChildProcess cli;
  kqtest::SpawnOptions onTerminal;
  onTerminal.terminal = true;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(cli.Start(CliArgv({"--simulate", "--all", "--yes", "--json"}), onTerminal, error))
      << error;
  ASSERT_TRUE(cli.Wait(kRunMs));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(cli.ExitCode(), 0) << cli.Err();
  EXPECT_FALSE(EventsOf(JsonLines(cli.Out()), "progress").empty());
  // Each drawing is taken away once (an escape to its first line, then
  // clear to the end) before anything else is written or it is drawn anew.
  size_t drawings = 0;
  for (size_t at = cli.Err().find("A\r\x1b[J"); at != std::string::npos; at = cli.Err().find("A\r\x1b[J", at + 1)) {
    ++drawings;
  }
  EXPECT_GT(drawings, 0u) << cli.Err();
  EXPECT_LE(static_cast<double>(drawings), 10.0 * seconds + 2) << drawings << " drawings in " << seconds << " s";
}

}  // namespace
