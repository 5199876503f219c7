// kq-flash-cli --records end to end against kq-unit-sim: the records of a
// single run and of --all equal their audit lines field by field, a store
// that cannot be used stops the run before any unit is touched and is left
// as it was, and the program's own report reads what the runs stored.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/cli_json.h"
#include "tests/e2e/cli_run.h"
#include "tests/e2e/records_match.h"
#include "testkit/temp_dir.h"

namespace {

using namespace clie2e;

std::string Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

const std::vector<std::string> kBlank = {"--variant", "ferro", "--flash", "blank", "--build", "12"};

// A single run, then --all over two units of which one times out once
// (--retry 1: two attempts) and one refuses a block: every run's record
// equals its audit line, and the report counts them.
TEST(CliStore, RecordsOfASingleRunAndOfAllEqualTheirAuditLines) {
  kqtest::TempDir dir;
  const std::string store = dir.File("records.db"), audit = dir.File("audit.jsonl");
  const std::vector<std::string> keep = {"--log", audit, "--records", store, "--station-name", "bench \"3\""};
  {
    Sim sim(kBlank);
    std::vector<std::string> args = OnPort(sim, {"--yes"});
    args.insert(args.end(), keep.begin(), keep.end());
    EXPECT_EQ(RunCli(args, kFullRunMs).exitCode, 0);
  }
  {
    Sim once({"--variant", "ferro", "--flash", "blank", "--build", "12", "--short-reply", "30"});
    Sim refuses({"--variant", "ferro", "--flash", "blank", "--build", "12", "--nack", "16"});
    std::vector<std::string> args = {"--all", "--variant", "ferro", "--port", once.Path(), "--port", refuses.Path(),
                                     "--yes", "--retry", "1"};
    args.insert(args.end(), keep.begin(), keep.end());
    EXPECT_EQ(RunCli(args, kFullRunMs).exitCode, 1);
  }
  const std::vector<json> lines = JsonLines(Bytes(audit));
  ASSERT_EQ(lines.size(), 4u);
  ExpectRecordsMatchAudit(StoredRecords(store), lines, "bench \"3\"");

  const Result report = RunCli({"--report", "--records", store, "--format", "json"});
  EXPECT_EQ(report.exitCode, 0) << report.err;
  const json figures = json::parse(report.out)["total"];
  EXPECT_EQ(figures["runs"], 4);
  EXPECT_EQ(figures["results"], json({{"failed", 2}, {"verified", 2}}));
  EXPECT_EQ(figures["failures_by_phase"], json({{"program", 2}}));
}

// A store that cannot be used: status 1 before any unit is touched (no
// event, the unit's flash as it was), the reason on standard error, and
// the file left byte for byte.
TEST(CliStore, AStoreThatCannotBeUsedStopsTheRunAndIsLeftAsItWas) {
  kqtest::TempDir dir;
  const std::string text = dir.File("notes.txt");
  std::ofstream(text) << "these are notes, not records; they must stay as they are\n";
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {text, "file is not a database"},
      {dir.File("no/such/folder/records.db"), "unable to open database file"},
  };
  Sim sim(kBlank);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string before = Bytes(c.path);
    const Result run = RunCli(OnPort(sim, {"--yes", "--json", "--records", c.path}));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "") << "no event: nothing was sent";
    EXPECT_EQ(run.err, "kq-flash-cli: cannot use the records file " + c.path + ": " + c.reason +
                           "; nothing was sent to any unit\n");
    EXPECT_EQ(Bytes(c.path), before);
  }
  // The unit is as it was: it still wants programming.
  EXPECT_EQ(RunCli(OnPort(sim, {"--check"})).exitCode, 2);
}

}  // namespace
