// The timestamp: UTS 35 patterns as the logger uses them, with a fixed locale and zone.
#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include "orvane/ORVDateFormatter.h"
#include "orvane/ORVLogger.h"

namespace {

// Compares the texts for known instants with expected strings, fixing locale and zone so the
// machine's own settings cannot change a result. Instants start as UTC calendar fields, and
// stringFromDate() renders them in the formatter's zone. One test shares a formatter between
// threads.
double utc(int year, int month, int day, int hour, int minute, int second, int millis) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm() reads the fields as UTC, where mktime() would apply the machine's zone. Dividing by
  // 1000.0 keeps the fraction: 7 ms adds 0.007, not 0.
  return static_cast<double>(timegm(&tm)) + millis / 1000.0;
}

// The text carries no AM/PM mark, so 13:05 and 01:05 read alike. In July New York is at UTC-4:
// 18:00 UTC is 14:00 there, shown as 02:00.
TEST(ORVDateFormatterTest, LoggerPatternUsesWeekYearAndTwelveHourClock) {
  struct Case {
    const char* what;
    double when;
    const char* locale;
    const char* zone;
    const char* text;
  } cases[] = {
      {"13:05 shows as 01:05", utc(2023, 11, 14, 13, 5, 9, 7), "en_US", "UTC", "2023-11-14 01:05:09:007"},
      {"noon shows as 12", utc(2023, 11, 14, 12, 0, 0, 0), "en_US", "UTC", "2023-11-14 12:00:00:000"},
      {"half past midnight shows as 12", utc(2023, 11, 14, 0, 30, 0, 999), "en_US", "UTC",
       "2023-11-14 12:30:00:999"},
      // 2021-12-31 is a Friday: its US week (from Sunday) holds 1 January, its ISO week does not.
      {"US week-year runs ahead", utc(2021, 12, 31, 10, 0, 0, 0), "en_US", "UTC", "2022-12-31 10:00:00:000"},
      {"ISO week-year stays", utc(2021, 12, 31, 10, 0, 0, 0), "de_DE", "UTC", "2021-12-31 10:00:00:000"},
      // 2022-01-01 is a Saturday: in ISO weeks it still belongs to the last week of 2021.
      {"ISO week-year lags", utc(2022, 1, 1, 10, 0, 0, 0), "de_DE", "UTC", "2021-01-01 10:00:00:000"},
      {"US week-year matches", utc(2022, 1, 1, 10, 0, 0, 0), "en_US", "UTC", "2022-01-01 10:00:00:000"},
      {"local time of the zone", utc(2023, 7, 1, 18, 0, 0, 0), "en_US", "America/New_York",
       "2023-07-01 02:00:00:000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ORVDateFormatter formatter(ORVLogger::kTimestampPattern, c.locale, c.zone);
    EXPECT_EQ(formatter.stringFromDate(c.when), c.text);
  }
}

// ICU answers an unknown ID with a zone that behaves as GMT; the constructor refuses it, leaving
// no zone and so empty texts. The pattern is stored before that check.
TEST(ORVDateFormatterTest, UnusableZoneGivesEmptyTextsInsteadOfWrongOnes) {
  ORVDateFormatter formatter(ORVLogger::kTimestampPattern, "en_US", "Not/AZone");
  EXPECT_EQ(formatter.stringFromDate(utc(2023, 1, 1, 0, 0, 0, 0)), "");
  EXPECT_EQ(formatter.pattern(), ORVLogger::kTimestampPattern);
}

TEST(ORVDateFormatterTest, OneFormatterServesManyThreads) {
  ORVDateFormatter formatter(ORVLogger::kTimestampPattern, "en_US", "UTC");
  const double when = utc(2023, 11, 14, 13, 5, 9, 7);
  std::vector<std::thread> threads;
  // One slot per thread, sized before any starts, so counting needs no lock; the slots are read
  // after the joins.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is copied because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (formatter.stringFromDate(when) != "2023-11-14 01:05:09:007") ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : wrong) EXPECT_EQ(count, 0);
}

}  // namespace
