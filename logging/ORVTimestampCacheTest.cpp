// The timestamp cache against the plain formatter: the same text for every
// time, across second, hour, day, week-year and year boundaries, clock changes
// and time zone shifts, in locales with other digits; and it really caches.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <random>
#include <vector>

#include "logging/ORVTimestampCache.h"
#include "orvane/ORVLogger.h"

namespace {

double utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<double>(timegm(&tm));
}

// Feeds `times` in order through one cache and compares every text with the
// formatter's own; `out` keeps what was in it before.
void expectSameTexts(ORVTimestampCache& cache, const std::vector<double>& times) {
  for (double when : times) {
    std::string out = "kept ";
    cache.appendTo(out, when);
    ASSERT_EQ(out, "kept " + cache.formatter()->stringFromDate(when)) << std::fixed << "at " << when;
  }
}

// Times around `anchor`: whole milliseconds just before and after it, and a
// walk with an irregular step through the seconds on either side, forward and back.
std::vector<double> around(double anchor) {
  std::vector<double> times;
  const double anchorMillis = anchor * 1000.0;
  for (int ms = -1002; ms <= 1002; ++ms) {
    if (std::abs(ms) <= 2 || std::abs(std::abs(ms) - 1000) <= 2)
      times.push_back((anchorMillis + ms) / 1000.0);
  }
  for (double t = anchor - 1.5; t < anchor + 1.5; t += 0.0123457) times.push_back(t);
  for (double t = anchor + 1.5; t > anchor - 1.5; t -= 0.0370371) times.push_back(t);  // the clock set back
  return times;
}

TEST(ORVTimestampCacheTest, GivesTheFormattersTextAcrossBoundaries) {
  struct Case {
    const char* locale;
    const char* zone;
    std::vector<double> anchors;  // in UTC
  } cases[] = {
      {"en_US",
       "UTC",
       {
           utc(2021, 12, 26, 0, 0, 0),   // Sunday: the US week-year turns 2022
           utc(2022, 1, 1, 0, 0, 0),     // the calendar year turns
           utc(2023, 11, 14, 12, 0, 0),  // noon: 11 to 12 on the 12-hour clock
           utc(2023, 11, 14, 13, 0, 0),  // 12 to 01
           utc(2023, 11, 15, 0, 0, 0),   // midnight: 11 to 12
           utc(1970, 1, 1, 0, 0, 0),     // the epoch, and the second before it
       }},
      {"de_DE",
       "UTC",
       {
           utc(2022, 1, 1, 0, 0, 0),  // the calendar year turns, the ISO week-year does not
           utc(2022, 1, 3, 0, 0, 0),  // Monday: the ISO week-year turns 2022
           utc(2020, 12, 28, 0, 0, 0),
       }},
      {"en_US",
       "America/New_York",
       {
           utc(2021, 12, 26, 5, 0, 0),  // local midnight of the US week-year turn
           utc(2022, 1, 1, 5, 0, 0),    // local new year
           utc(2023, 3, 12, 7, 0, 0),   // 02:00 local jumps to 03:00
           utc(2023, 11, 5, 6, 0, 0),   // 02:00 EDT falls back to 01:00 EST
           utc(2023, 7, 1, 17, 0, 0),   // 13:00 local
       }},
      {"de_DE",
       "Europe/Berlin",
       {
           utc(2022, 1, 2, 23, 0, 0),   // local Monday 2022-01-03 00:00
           utc(2023, 3, 26, 1, 0, 0),   // summer time begins
           utc(2023, 10, 29, 1, 0, 0),  // and ends
       }},
      {"en_IN",
       "Asia/Kolkata",
       {utc(2022, 12, 31, 18, 30, 0), utc(2023, 6, 1, 7, 30, 0)}},  // half-hour offset
      {"fa_IR", "Asia/Tehran", {utc(2023, 3, 20, 20, 30, 0), utc(2023, 11, 14, 9, 30, 0)}},  // Persian digits
      {"ar_EG",
       "Africa/Cairo",
       {utc(2023, 12, 31, 22, 0, 0), utc(2023, 11, 14, 11, 0, 0)}},           // Arabic-Indic digits
      {"th_TH@numbers=thai", "Asia/Bangkok", {utc(2022, 12, 31, 17, 0, 0)}},  // Thai digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.locale << " " << c.zone);
    ORVTimestampCache cache(
        std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, c.locale, c.zone));
    for (double anchor : c.anchors) expectSameTexts(cache, around(anchor));
    EXPECT_TRUE(cache.caching());
  }
}

TEST(ORVTimestampCacheTest, GivesTheFormattersTextForScatteredTimes) {
  std::mt19937_64 random(20231114);
  std::uniform_real_distribution<double> anyTime(utc(1950, 1, 1, 0, 0, 0), utc(2100, 1, 1, 0, 0, 0));
  std::vector<double> times;
  for (int i = 0; i < 3000; ++i) times.push_back(anyTime(random));
  for (const char* locale : {"en_US", "de_DE"}) {
    SCOPED_TRACE(locale);
    ORVTimestampCache cache(
        std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, locale, "America/Sao_Paulo"));
    expectSameTexts(cache, times);
    EXPECT_TRUE(cache.caching());
  }
}

TEST(ORVTimestampCacheTest, FormatsThroughTheFormatterWhenItCannotCache) {
  struct Case {
    const char* what;
    const char* pattern;
    const char* zone;
  } cases[] = {
      {"another pattern", "yyyy-MM-dd HH:mm:ss.SSS", "UTC"},
      {"an unusable zone: empty texts", ORVLogger::kTimestampPattern, "Not/AZone"},
  };
  const std::vector<double> times = around(utc(2023, 11, 14, 13, 0, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ORVTimestampCache cache(std::make_shared<ORVDateFormatter>(c.pattern, "en_US", c.zone));
    expectSameTexts(cache, times);
    EXPECT_FALSE(cache.caching());
  }
}

TEST(ORVTimestampCacheTest, ClockReadingsOutsideItsRangeGoToTheFormatter) {
  ORVTimestampCache cache(std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, "en_US", "UTC"));
  const std::vector<double> odd = {
      utc(2023, 11, 14, 13, 5, 9) + 0.007,  // a usual reading first: the cache is in use
      1e13,                                 // some 300,000 years on
      -1e13,
      std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(),
      utc(2023, 11, 14, 13, 5, 9) + 0.008,
  };
  expectSameTexts(cache, odd);
  EXPECT_TRUE(cache.caching());
}

}  // namespace
