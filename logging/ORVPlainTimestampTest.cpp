// The hand-written timestamp against ICU's own formatter: for every locale ICU
// knows, the same text at every instant around each turn of the year, at the
// 12-hour clock's edges, across the zones' clock changes and at a sample of
// other instants; and it answers only in locales whose texts it can match.
#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "logging/ORVPlainTimestamp.h"
#include "orvane/ORVDateFormatter.h"
#include "orvane/ORVLogger.h"

namespace {

constexpr double kHour = 3600.0;
constexpr double kDay = 86400.0;

// Seconds since 1970 of midnight UTC on the given day (proleptic Gregorian).
double utcDay(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return (static_cast<double>(era) * 146097 + dayOfEra - 719468) * kDay;
}

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& zone) {
  if (zone.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
}

// The instant at which the wall clock of `zone` shows `localSeconds`.
double fromLocal(const icu::TimeZone& zone, double localSeconds) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  zone.getOffset(localSeconds * 1000.0, true, raw, dst, status);
  return localSeconds - (raw + dst) / 1000.0;
}

// The instants every locale is checked at, for one zone.
std::vector<double> instantsFor(const icu::TimeZone& zone) {
  std::vector<double> times;
  // Every day from 20 December to 12 January, around each turn of the year:
  // the edges of the days ICU alone answers, and the week-based year's turn.
  // 28 years hold every weekday of 1 January in leap and common years.
  for (int year = 2000; year <= 2027; ++year) {
    for (double day = utcDay(year, 12, 20); day <= utcDay(year + 1, 1, 12); day += kDay) {
      for (double at : {0.0005, 12 * kHour, 23 * kHour + 3599.999})
        times.push_back(fromLocal(zone, day + at));
    }
  }
  // The 12-hour clock's edges on ordinary days: 00:xx shows 12, 12:xx shows 12, 13:xx shows 01.
  for (double day : {utcDay(2023, 3, 1), utcDay(2024, 2, 29), utcDay(2030, 9, 15), utcDay(1969, 12, 31)}) {
    for (double at : {0.0, 59 * 60 + 59.999, 11 * kHour + 3599.999, 12 * kHour, 12 * kHour + 1800.5,
                      12 * kHour + 3599.999, 13 * kHour, 23 * kHour + 3599.999})
      times.push_back(fromLocal(zone, day + at));
  }
  // The zone's clock changes, a millisecond either side.
  if (auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone)) {
    icu::TimeZoneTransition transition;
    UDate from = utcDay(2019, 1, 1) * 1000.0;
    for (int i = 0; i < 16 && basic->getNextTransition(from, false, transition); ++i) {
      from = transition.getTime();
      for (double ms : {-1.0, 0.0, 1.0}) times.push_back((from + ms) / 1000.0);
    }
  }
  // A sample of other instants, 1600 to 2200 (and beyond the hand-written range).
  std::mt19937_64 random(20261219);
  std::uniform_real_distribution<double> anyTime(utcDay(1600, 1, 1), utcDay(2200, 1, 1));
  for (int i = 0; i < 300; ++i) times.push_back(anyTime(random));
  times.push_back(utcDay(1599, 12, 31) + 12 * kHour);
  times.push_back(utcDay(10000, 6, 1));
  return times;
}

struct Checked {
  long texts = 0;
  long handWritten = 0;  // texts the hand-written path answered
  std::vector<std::string> wrong;
};

// Compares the hand-written texts and ORVDateFormatter's with ICU's
// SimpleDateFormat for `locale` ("" for the default) in `zone`.
void check(const std::string& locale, const std::string& zoneId, Checked& checked) {
  const std::string pattern = ORVLogger::kTimestampPattern;
  icu::Locale where =
      locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
  std::unique_ptr<icu::TimeZone> zone = zoneNamed(zoneId);
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat reference(icu::UnicodeString::fromUTF8(pattern), where, status);
  ASSERT_TRUE(U_SUCCESS(status)) << locale;
  reference.setTimeZone(*zone);
  std::unique_ptr<ORVPlainTimestamp> plain = ORVPlainTimestamp::create(pattern, where, *zone);
  ORVDateFormatter formatter(pattern, locale, zoneId);

  for (double when : instantsFor(*zone)) {
    icu::UnicodeString text;
    reference.format(when * 1000.0, text);
    std::string expected;
    text.toUTF8String(expected);
    ++checked.texts;
    std::string written;
    if (plain && plain->appendTo(written, when)) {
      ++checked.handWritten;
      if (written != expected && checked.wrong.size() < 20)
        checked.wrong.push_back(locale + " " + zoneId + " at " + std::to_string(when) + ": " + written +
                                " instead of " + expected);
    }
    std::string formatted = formatter.stringFromDate(when);
    if (formatted != expected && checked.wrong.size() < 20)
      checked.wrong.push_back(locale + " " + zoneId + " formatter at " + std::to_string(when) + ": " +
                              formatted + " instead of " + expected);
  }
}

TEST(ORVPlainTimestampTest, EveryLocaleGivesIcusOwnText) {
  // Each locale in one zone of these, in turn, so that every zone meets many
  // locales: whole, half and three-quarter hour offsets, either hemisphere's
  // summer time, a 30-minute summer shift, and the process's own zone.
  const char* zones[] = {"UTC",
                         "America/New_York",
                         "Europe/Berlin",
                         "Asia/Kolkata",
                         "Pacific/Chatham",
                         "Australia/Lord_Howe",
                         "America/St_Johns",
                         "Pacific/Kiritimati",
                         "Pacific/Pago_Pago",
                         "Asia/Tehran",
                         ""};
  const int zoneCount = sizeof(zones) / sizeof(zones[0]);
  std::vector<std::string> locales = {"", "en_US_POSIX", "root"};
  for (int32_t i = 0; i < uloc_countAvailable(); ++i) locales.emplace_back(uloc_getAvailable(i));

  Checked checked;
  int handWrittenLocales = 0;
  for (size_t i = 0; i < locales.size(); ++i) {
    const long before = checked.handWritten;
    check(locales[i], zones[i % zoneCount], checked);
    if (checked.handWritten > before) ++handWrittenLocales;
  }
  for (const std::string& line : checked.wrong) ADD_FAILURE() << line;
  // Most locales are Gregorian with Latin digits: the hand-written path must
  // really have been compared, in most of them and for most instants.
  EXPECT_GT(handWrittenLocales, static_cast<int>(locales.size()) / 2);
  EXPECT_GT(checked.handWritten, checked.texts / 4);
}

TEST(ORVPlainTimestampTest, AnswersOnlyWhereItCanMatchIcu) {
  // The week-based year at two turns of the year: 31 December 2023 was a
  // Sunday, 1 January 2021 a Friday. Weeks from Sunday with one day in the
  // new year (the US, Japan) put the first in 2024 and the second in 2021;
  // ISO weeks (Germany; French, in France by the likely region) put them in
  // 2023 and 2020.
  struct Case {
    const char* locale;
    const char* pattern;
    bool handWritten;
    const char* lastDayOf2023 = nullptr;
    const char* firstDayOf2021 = nullptr;
  } cases[] = {
      {"en_US", ORVLogger::kTimestampPattern, true, "2024-12-31 12:00:00:000", "2021-01-01 12:00:00:000"},
      {"de_DE", ORVLogger::kTimestampPattern, true, "2023-12-31 12:00:00:000", "2020-01-01 12:00:00:000"},
      {"ja_JP", ORVLogger::kTimestampPattern, true, "2024-12-31 12:00:00:000", "2021-01-01 12:00:00:000"},
      {"fr", ORVLogger::kTimestampPattern, true, "2023-12-31 12:00:00:000", "2020-01-01 12:00:00:000"},
      {"en_US", "yyyy-MM-dd hh:mm:ss:SSS", false},     // another pattern
      {"th_TH", ORVLogger::kTimestampPattern, false},  // Buddhist calendar
      {"fa_IR", ORVLogger::kTimestampPattern, false},  // Persian calendar and digits
      {"ar_EG", ORVLogger::kTimestampPattern, false},  // Arabic-Indic digits
      {"ne_NP", ORVLogger::kTimestampPattern, false},  // Devanagari digits
      {"en_US@calendar=japanese", ORVLogger::kTimestampPattern, false},
      {"de_DE@numbers=arab", ORVLogger::kTimestampPattern, false},
      {"en_GB@fw=sun", ORVLogger::kTimestampPattern, false},  // any keyword
  };
  std::unique_ptr<icu::TimeZone> utc = zoneNamed("UTC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    auto plain = ORVPlainTimestamp::create(c.pattern, icu::Locale::createCanonical(c.locale), *utc);
    EXPECT_EQ(plain != nullptr, c.handWritten);
    if (!plain) continue;
    std::string out = "kept ";
    EXPECT_TRUE(plain->appendTo(out, utcDay(2023, 11, 14) + 13 * kHour + 5 * 60 + 9.007));
    EXPECT_EQ(out, "kept 2023-11-14 01:05:09:007");
    std::string turn;
    EXPECT_TRUE(plain->appendTo(turn, utcDay(2023, 12, 31) + 12 * kHour));
    EXPECT_EQ(turn, c.lastDayOf2023);
    turn.clear();
    EXPECT_TRUE(plain->appendTo(turn, utcDay(2021, 1, 1) + 12 * kHour));
    EXPECT_EQ(turn, c.firstDayOf2021);
    std::string edge;
    EXPECT_TRUE(plain->appendTo(edge, utcDay(2023, 12, 23) + 23 * kHour + 3599.999));
    EXPECT_EQ(edge, "2023-12-23 11:59:59:999");
    edge.clear();
    EXPECT_TRUE(plain->appendTo(edge, utcDay(2024, 1, 9)));
    EXPECT_EQ(edge, "2024-01-09 12:00:00:000");
    std::string outOfRange;
    EXPECT_FALSE(plain->appendTo(outOfRange, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(plain->appendTo(outOfRange, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(plain->appendTo(outOfRange, utcDay(1500, 6, 1)));
    EXPECT_EQ(outOfRange, "");
    // Thursday 30 December 9999 is in week 1 of the year 10000 in weeks from
    // Sunday, beyond what is written by hand, and in the last ISO week of 9999.
    const bool isoWeeks = std::string(c.lastDayOf2023).compare(0, 4, "2023") == 0;
    std::string last;
    EXPECT_EQ(plain->appendTo(last, utcDay(9999, 12, 30) + 12 * kHour), isoWeeks);
    EXPECT_EQ(last, isoWeeks ? "9999-12-30 12:00:00:000" : "");
  }
}

TEST(ORVPlainTimestampTest, KnownLocalesAnswerAsIcuDoes) {
  // A known locale is never asked of ICU's locale data: its written-down
  // answers must be ICU's, and its texts ICU's at every turn of the year, in
  // UTC and in a zone with a 45-minute offset and summer time of its own.
  for (const ORVPlainTimestamp::KnownLocale& known : ORVPlainTimestamp::knownLocales()) {
    SCOPED_TRACE(known.name);
    const icu::Locale locale = icu::Locale::createCanonical(known.name);
    // Written as ICU writes the name, or it would never be matched.
    EXPECT_STREQ(locale.getName(), known.name);
    EXPECT_TRUE(ORVPlainTimestamp::icuSaysPlain(locale));
    const ORVPlainTimestamp::WeekRule rule = ORVPlainTimestamp::icuWeekRule(locale);
    EXPECT_EQ(known.weekRule.firstDayOfWeek, rule.firstDayOfWeek);
    EXPECT_EQ(known.weekRule.minimalDaysInFirstWeek, rule.minimalDaysInFirstWeek);
    Checked checked;
    check(known.name, "UTC", checked);
    check(known.name, "Pacific/Chatham", checked);
    for (const std::string& line : checked.wrong) ADD_FAILURE() << line;
    EXPECT_GT(checked.handWritten, checked.texts / 2);
  }
  // A known name with a keyword is not the known locale: ICU decides.
  std::unique_ptr<icu::TimeZone> utc = zoneNamed("UTC");
  EXPECT_EQ(ORVPlainTimestamp::create(ORVLogger::kTimestampPattern,
                                      icu::Locale::createCanonical("en_US@calendar=japanese"), *utc),
            nullptr);
}

TEST(ORVPlainTimestampTest, FormatterGivesIcusTextForOddLocalesAndInstants) {
  // Locales and instants outside the every-locale walk, end to end through
  // ORVDateFormatter: unknown or oddly written locales, keywords, NaN.
  const char* locales[] = {"xx_YY",
                           "de-DE",
                           "EN_us",
                           "sr_Latn_RS",
                           "zh_Hant_TW",
                           "en_US@calendar=buddhist",
                           "ar_SA",
                           "he_IL@calendar=hebrew",
                           "hi_IN@numbers=deva"};
  const double instants[] = {utcDay(2023, 6, 1) + 0.25,
                             utcDay(2021, 12, 31) + 10 * kHour,
                             utcDay(2022, 1, 1),
                             std::numeric_limits<double>::quiet_NaN(),
                             -1.0,
                             0.0};
  std::unique_ptr<icu::TimeZone> zone = zoneNamed("Europe/Berlin");
  for (const char* locale : locales) {
    SCOPED_TRACE(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat reference(icu::UnicodeString::fromUTF8(ORVLogger::kTimestampPattern),
                                    icu::Locale::createCanonical(locale), status);
    ASSERT_TRUE(U_SUCCESS(status));
    reference.setTimeZone(*zone);
    ORVDateFormatter formatter(ORVLogger::kTimestampPattern, locale, "Europe/Berlin");
    for (double when : instants) {
      icu::UnicodeString text;
      reference.format(when * 1000.0, text);
      std::string expected;
      text.toUTF8String(expected);
      EXPECT_EQ(formatter.stringFromDate(when), expected) << when;
    }
  }
}

}  // namespace
