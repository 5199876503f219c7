// The JSON objects: device strings with their exact bytes, a unit's end as
// the unit_finished event and the audit line carry it, and the run's last event.
#include "cli/outputs/json_events.h"

#include <string>

#include <gtest/gtest.h>

#include "cli/outputs/tally.h"
#include "product/unit_variants.h"

namespace {

using nlohmann::json;

// A device string goes out as readable text under its key. Bytes that are not valid UTF-8 also get
// a second key with the suffix _hex, because the readable form alone can't tell a raw byte from
// the character it is shown as.
TEST(Json, DeviceStringsKeepTheirExactBytes) {
  struct Case {
    std::string bytes;
    std::string line;  // the object {"s": ...} as one JSON line
  };
  // In the "BAD" case the byte ff is shown as the character U+00FF, which a real UTF-8 string
  // could also hold; the hex 424144fffe tells them apart. An escape character or a backslash is
  // valid UTF-8, so JSON escaping is enough and no hex is added. An empty string becomes null, not
  // "".
  const Case cases[] = {
      {"0001", R"({"s":"0001"})"},
      {"", R"({"s":null})"},
      {"A\x1b[2J\n\\", R"({"s":"A\u001b[2J\n\\"})"},
      {"Gr\xc3\xbc\xc3\x9f", R"({"s":"Gr\u00fc\u00df"})"},  // UTF-8 passes
      {"BAD\xff\xfe", R"({"s":"BAD\u00ff\u00fe","s_hex":"424144fffe"})"},
      {"\xc3", R"({"s":"\u00c3","s_hex":"c3"})"},  // cut short
      {"\xed\xa0\x80", R"({"s":"\u00ed\u00a0\u0080","s_hex":"eda080"})"},  // a surrogate
  };
  for (const Case& c : cases) {
    // A fresh object for each case, so a _hex key from an earlier case can't show up in a later
    // one.
    json object = json::object();
    kqcli::PutDeviceText(object, "s", c.bytes);
    EXPECT_EQ(kqcli::JsonLine(object), c.line + "\n");
  }
}

kqcli::UnitEntry PortUnit() {
  kqcli::UnitEntry unit;
  unit.variant = &kVariantFerro;
  // The byte ff is not valid UTF-8, so the path brings out the hex twins in both the event and the
  // audit object.
  unit.bridge.devicePath = "/dev/pts/\xff";
  unit.label = unit.bridge.devicePath;
  return unit;
}

// A programming that failed half way, as the event and the audit line tell it.
TEST(Json, AUnitsEndSaysWhereItFailedAndWhatItLeft) {
  kqcli::UnitEnd end;
  end.outcome.result = UpdateResult::Failed;
  end.outcome.errorText = "*** Error (OKQ) *** : Risc cmd NACK response recieved ***";
  end.outcome.buildRead = true;
  end.outcome.build = 12;
  end.phase = UpdatePhase::Program;
  end.status = 1;
  end.error = end.outcome.errorText;
  // Has more than three decimals on purpose: the event carries 2.346.
  end.seconds = 2.3456;
  end.flashIncomplete = true;
  end.finishCommand = "kq-flash-cli --variant ferro --port '/dev/pts/\xff' --yes";
  end.cause = "flash_incomplete";
  end.causeSentence = "the update failed while the unit's flash was being programmed";
  const json event = kqcli::UnitFinishedEvent(PortUnit(), end);
  // The whole line is compared, so an added, lost or renamed key fails here. nlohmann::json sorts
  // its keys, which keeps the order fixed whatever order the fields are set in.
  EXPECT_EQ(kqcli::JsonLine(event),
            R"({"attempt":1,"build_after":null,"build_before":12,)"
            R"("cause":"flash_incomplete","cause_sentence":"the update failed while the unit's flash was being programmed",)"
            R"("error":"*** Error (OKQ) *** : Risc cmd NACK response recieved ***",)"
            R"("event":"unit_finished","exit_code":1,"finish_action":null,"finish_command":"kq-flash-cli --variant ferro --port '/dev/pts/\u00ff' --yes",)"
            R"("finish_command_hex":"6b712d666c6173682d636c69202d2d76617269616e7420666572726f202d2d706f727420272f6465762f7074732fff27202d2d796573",)"
            R"("flash_incomplete":true,"phase":"program","result":"failed","retry":false,"seconds":2.346,"unit":"/dev/pts/\u00ff",)"
            R"("unit_hex":"2f6465762f7074732fff","version":2})" "\n");

  const json audit = kqcli::AuditObject(PortUnit(), end, {"2026-12-16T11:45:24Z", "bench-3", "00112233aabbccdd"});
  // The audit object must agree with the event on these fields. On a const object at() throws for
  // a missing key, so a field dropped from either side fails the test.
  for (const char* key : {"result", "exit_code", "build_before", "build_after", "error", "phase", "flash_incomplete",
                          "finish_command", "finish_action", "attempt", "retry", "seconds", "cause",
                          "cause_sentence"}) {
    EXPECT_EQ(audit.at(key), event.at(key)) << key;
  }
  EXPECT_EQ(audit["run_id"], "00112233aabbccdd");
  EXPECT_EQ(audit["host"], "bench-3");
  EXPECT_EQ(audit["time"], "2026-12-16T11:45:24Z");
  EXPECT_EQ(audit["serial"], nullptr) << "a port named by hand has no serial number";
  EXPECT_EQ(audit["path_hex"], "2f6465762f7074732fff");
  EXPECT_EQ(audit["version"], 2);

  // A verified flash has the carried build after the run, and nothing to finish.
  kqcli::UnitEnd verified;
  // No build number is set here, so the 13 expected below does not come from this end.
  verified.outcome.result = UpdateResult::Verified;
  verified.status = 0;
  verified.phase = UpdatePhase::Verify;
  const json done = kqcli::UnitFinishedEvent(PortUnit(), verified);
  EXPECT_EQ(done["build_after"], 13);
  EXPECT_EQ(done["finish_command"], nullptr);
  EXPECT_EQ(done["error"], nullptr);
  EXPECT_EQ(done["cause"], nullptr);
  EXPECT_EQ(done["cause_sentence"], nullptr);
  EXPECT_EQ(done["result"], "verified");
}

TEST(Json, RunFinishedCountsTheUnitsByResult) {
  kqcli::Tally tally;
  // Only the status is set, so it alone picks the count: 0 and 0 give verified 2, 1 gives failed
  // 1, 2 gives programming_needed 1.
  for (int status : {0, 0, 1, 2}) {
    kqcli::UnitEnd end;
    end.status = status;
    tally.Add(end);
  }
  kqcli::UnitEnd stopped;
  // The interrupted flag outranks the status: 143 (128 + SIGTERM's 15) is nonzero, yet failed
  // stays at 1.
  stopped.interrupted = true;
  stopped.status = 143;
  tally.Add(stopped);
  EXPECT_EQ(kqcli::RunFinishedEvent("0123456789abcdef", 143, tally).dump(),
            R"({"event":"run_finished","exit_code":143,"run_id":"0123456789abcdef","units":{"build_current":0,)"
            R"("failed":1,"interrupted":1,"programming_needed":1,"verified":2},"version":2})");
  // The counts are present even when they are zero, and the exit code is passed in, not worked out
  // from them: here it is 1 with no failed unit.
  EXPECT_EQ(kqcli::RunFinishedEvent("x", 1, kqcli::Tally())["units"]["failed"], 0) << "no unit at all";
}

}  // namespace
