// The records' words that need no database: a report's time bounds as the
// command line gives them, and a database's address with its password
// hidden in every form libpq takes.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "cli/plan/time_bound.h"
#include "cli/records/url_redaction.h"

namespace {

TEST(TimeBound, Iso8601FormsAndTodayBecomeUtc) {
  struct Case {
    const char* text;
    const char* utc;  // null: refused
  };
  const Case cases[] = {
      {"2026-12-16T11:45:24Z", "2026-12-16T11:45:24Z"},
      {"2026-12-16t11:45z", "2026-12-16T11:45:00Z"},
      {"2026-12-16T06:00+01:00", "2026-12-16T05:00:00Z"},
      {"2026-12-16T23:30:00-0130", "2026-12-17T01:00:00Z"},
      {"2024-02-29T00:00Z", "2024-02-29T00:00:00Z"},
      {"2025-02-29", nullptr},
      {"2026-13-01", nullptr},
      {"2026-12-16T24:00Z", nullptr},
      {"2026-12-16T10:00+25:00", nullptr},
      {"yesterday", nullptr},
      {"", nullptr},
      {"2026-12-16T10:00Zjunk", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string utc, error;
    EXPECT_EQ(kqcli::ParseTimeBoundAt(c.text, 0, utc, error), c.utc != nullptr) << error;
    if (c.utc != nullptr) {
      EXPECT_EQ(utc, c.utc);
    } else {
      EXPECT_NE(error.find("is not a time"), std::string::npos);
    }
  }
}

// Local times go through the system's zone: "today" is local midnight.
TEST(TimeBound, TodayAndADateAloneAreLocalMidnight) {
  const std::time_t now = 1800000000;  // 2027-01-15
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&local);
  std::tm utc{};
  gmtime_r(&midnight, &utc);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &utc);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  for (const std::string& text : {std::string("today"), std::string(date)}) {
    std::string bound, error;
    ASSERT_TRUE(kqcli::ParseTimeBoundAt(text, now, bound, error)) << error;
    EXPECT_EQ(bound, expected) << text;
  }
}

TEST(RedactedUrl, ThePasswordNeverShowsInAnyForm) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://line:s3cret@db.example:5432/records?sslmode=require",
       "postgresql://line:***@db.example:5432/records?sslmode=require"},
      {"postgres://line:p%40ss@[2001:db8::1]/records", "postgres://line:***@[2001:db8::1]/records"},
      {"postgresql://line:a@b@db/records", "postgresql://line:***@db/records"},
      {"postgresql://line@db/records?password=s3cret&sslmode=verify-full",
       "postgresql://line@db/records?password=***&sslmode=verify-full"},
      {"postgresql://db:5432/records", "postgresql://db:5432/records"},
      {"host=db user=line password=s3cret dbname=records", "host=db user=line password=*** dbname=records"},
      {"host=db password = 'it\\'s a secret' sslmode=require", "host=db password = *** sslmode=require"},
      {"password=s3cret", "password=***"},
      {"dbname=records", "dbname=records"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kqcli::RedactedUrl(c.url), c.shown) << c.url;
  }
}

}  // namespace
