#pragma once
// A run's records against its audit lines, field by field: every audit
// line has its record (the same run id, port, serial number and attempt:
// a station's units share its run id, and one port serves unit after
// unit) holding each of
// the line's fields with the same value, and there is no record without a
// line. The records are read as the program stored them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/records/local_store.h"
#include "tests/e2e/cli_json.h"

namespace clie2e {

inline std::vector<json> StoredRecords(const std::string& store) {
  kqcli::LocalStore records;
  std::vector<kqcli::UnitRecord> read;
  std::string error;
  EXPECT_TRUE(records.Open(store, kqcli::LocalStore::Access::Read, error)) << error;
  EXPECT_TRUE(records.Query({}, read, error)) << error;
  std::vector<json> objects;
  for (const kqcli::UnitRecord& record : read) objects.push_back(kqcli::RecordObject(record));
  return objects;
}

inline void ExpectRecordsMatchAudit(const std::vector<json>& records, const std::vector<json>& audit,
                                    const std::string& station) {
  EXPECT_EQ(records.size(), audit.size());
  for (const json& line : audit) {
    SCOPED_TRACE(line.dump());
    const json* match = nullptr;
    for (const json& record : records) {
      if (record["run_id"] == line["run_id"] && record["path"] == line["path"] && record["serial"] == line["serial"] &&
          record["attempt"] == line["attempt"]) {
        match = &record;
      }
    }
    ASSERT_NE(match, nullptr) << "no record of this audit line";
    for (const auto& [key, value] : line.items()) {
      if (key == "version") continue;  // the JSON's own schema
      EXPECT_EQ((*match)[key], value) << key;
    }
    EXPECT_EQ((*match)["station"], station);
    EXPECT_EQ((*match)["image_sha256"].get<std::string>().size(), 64u);
  }
}

}  // namespace clie2e
