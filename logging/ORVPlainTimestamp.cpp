// ORVPlainTimestamp: the fields computed as ICU's Gregorian calendar computes
// them (the zone's offset at the instant added in double milliseconds, the day
// and the whole millisecond of the day by floor, the week-based year from the
// region's week rule), written in Latin digits.
#include "logging/ORVPlainTimestamp.h"

#include <unicode/numsys.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "orvane/ORVLogger.h"

namespace {

constexpr double kMillisPerDay = 86400000.0;
// Instants beyond these (about the years 1600 and 9999 either side of any
// offset) are left to the formatter.
constexpr double kEarliestMillis = -11676096000000.0;  // 1600-01-01 UTC
constexpr double kLatestMillis = 253402214400000.0;    // 9999-12-31 UTC

bool plainGregorianLatin(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> keywords(locale.createKeywords(status));
  if (U_FAILURE(status) || (keywords && keywords->count(status) != 0)) return false;

  status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberingSystem> digits(icu::NumberingSystem::createInstance(locale, status));
  if (U_FAILURE(status) || !digits || digits->isAlgorithmic() || digits->getRadix() != 10 ||
      std::strcmp(digits->getName(), "latn") != 0)
    return false;

  // The first of the calendars commonly used in the locale's region is the
  // one a calendar for the locale is made in.
  status = U_ZERO_ERROR;
  UEnumeration* calendars = ucal_getKeywordValuesForLocale("calendar", locale.getName(), true, &status);
  if (U_FAILURE(status) || !calendars) return false;
  const char* first = uenum_next(calendars, nullptr, &status);
  const bool gregorian = U_SUCCESS(status) && first && std::strcmp(first, "gregorian") == 0;
  uenum_close(calendars);
  return gregorian;
}

bool isLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The region whose week rule ICU's calendar takes for `locale`: its own, or
// the likely one for its language and script when it names none.
std::string weekRegionOf(const icu::Locale& locale) {
  if (*locale.getCountry()) return locale.getCountry();
  UErrorCode status = U_ZERO_ERROR;
  char likely[ULOC_FULLNAME_CAPACITY];
  uloc_addLikelySubtags(locale.getName(), likely, sizeof likely, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::string();
  char country[ULOC_COUNTRY_CAPACITY];
  uloc_getCountry(likely, country, sizeof country, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::string();
  return country;
}

// The week-based year of a day, as ICU's calendar computes it: days before
// week 1 belong to the year before, days from the next year's week 1 on to
// the year after. `dayOfWeek` counts from 1 (Sunday), `dayOfYear` from 1.
int64_t weekBasedYear(int64_t year, int dayOfYear, int dayOfWeek, int firstDayOfWeek, int minimalDays) {
  const int relativeDay = (dayOfWeek + 7 - firstDayOfWeek) % 7;
  const int relativeJanuaryFirst = (dayOfWeek - dayOfYear + 7001 - firstDayOfWeek) % 7;
  int week = (dayOfYear - 1 + relativeJanuaryFirst) / 7;
  if (7 - relativeJanuaryFirst >= minimalDays) ++week;
  if (week == 0) return year - 1;
  const int lastDay = isLeapYear(year) ? 366 : 365;
  if (dayOfYear >= lastDay - 5) {
    const int lastRelativeDay = ((relativeDay + lastDay - dayOfYear) % 7 + 7) % 7;
    if (6 - lastRelativeDay >= minimalDays && dayOfYear + 7 - relativeDay > lastDay) return year + 1;
  }
  return year;
}

void appendDigits(std::string& out, int value, int width) {
  char text[4];
  for (int i = width - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(text, static_cast<size_t>(width));
}

}  // namespace

const std::vector<ORVPlainTimestamp::KnownLocale>& ORVPlainTimestamp::knownLocales() {
  // Weeks from Sunday with one day in the new year (1, 1), ISO weeks (2, 4),
  // and the rest as their regions have them.
  static const std::vector<KnownLocale> known = {
      {"en_US_POSIX", {1, 1}}, {"en_US", {1, 1}}, {"en_GB", {2, 4}}, {"en_CA", {1, 1}}, {"en_AU", {2, 1}},
      {"en_IN", {1, 1}},       {"en", {1, 1}},    {"de_DE", {2, 4}}, {"de", {2, 4}},    {"fr_FR", {2, 4}},
      {"fr", {2, 4}},          {"es_ES", {2, 4}}, {"es", {2, 4}},    {"it_IT", {2, 4}}, {"pt_BR", {1, 1}},
      {"pt_PT", {1, 4}},       {"nl_NL", {2, 4}}, {"ru_RU", {2, 4}}, {"pl_PL", {2, 4}}, {"sv_SE", {2, 4}},
      {"ja_JP", {1, 1}},       {"ja", {1, 1}},    {"zh_CN", {2, 1}}, {"zh", {2, 1}},    {"zh_TW", {1, 1}},
      {"ko_KR", {1, 1}},       {"tr_TR", {2, 1}}, {"id_ID", {1, 1}}, {"vi_VN", {2, 1}},
  };
  return known;
}

bool ORVPlainTimestamp::icuSaysPlain(const icu::Locale& locale) { return plainGregorianLatin(locale); }

std::unique_ptr<ORVPlainTimestamp> ORVPlainTimestamp::create(const std::string& pattern,
                                                             const icu::Locale& locale,
                                                             const icu::TimeZone& zone) {
  if (pattern != ORVLogger::kTimestampPattern || locale.isBogus()) return nullptr;
  // The name holds any keywords ("@calendar=..."), so a locale with them is never a known one.
  for (const KnownLocale& known : knownLocales()) {
    if (std::strcmp(locale.getName(), known.name) == 0)
      return std::make_unique<ORVPlainTimestamp>(std::unique_ptr<icu::TimeZone>(zone.clone()), locale,
                                                 known.weekRule);
  }
  if (!plainGregorianLatin(locale)) return nullptr;
  return std::make_unique<ORVPlainTimestamp>(std::unique_ptr<icu::TimeZone>(zone.clone()), locale);
}

const ORVPlainTimestamp::WeekRule& ORVPlainTimestamp::weekRule() const {
  if (weekRuleRead_) return weekRule_;
  weekRuleRead_ = true;
  weekRule_ = icuWeekRule(locale_);
  return weekRule_;
}

ORVPlainTimestamp::WeekRule ORVPlainTimestamp::icuWeekRule(const icu::Locale& locale) {
  WeekRule rule;
  // The region's entry of the supplemental week data, or the world's: the
  // first day of the week, the least days of week 1 and the weekend's bounds.
  const std::string region = weekRegionOf(locale);
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* weekData = ures_openDirect(nullptr, "supplementalData", &status);
  ures_getByKey(weekData, "weekData", weekData, &status);
  UResourceBundle* entry = ures_getByKey(weekData, region.c_str(), nullptr, &status);
  if (status == U_MISSING_RESOURCE_ERROR && weekData) {
    status = U_ZERO_ERROR;
    entry = ures_getByKey(weekData, "001", entry, &status);
  }
  int32_t length = 0;
  const int32_t* values = U_SUCCESS(status) ? ures_getIntVector(entry, &length, &status) : nullptr;
  auto isDay = [](int32_t value) { return value >= 1 && value <= 7; };
  // An entry ICU's calendar would not take leaves the rule unknown, and those days to ICU.
  if (U_SUCCESS(status) && values && length == 6 && isDay(values[0]) && isDay(values[1]) &&
      isDay(values[2]) && isDay(values[4])) {
    rule.firstDayOfWeek = values[0];
    rule.minimalDaysInFirstWeek = values[1];
  }
  ures_close(entry);
  ures_close(weekData);
  return rule;
}

bool ORVPlainTimestamp::appendTo(std::string& out, double secondsSince1970) const {
  const double date = secondsSince1970 * 1000.0;  // the UDate the formatter is given
  if (!(date > kEarliestMillis && date < kLatestMillis)) return false;
  UErrorCode status = U_ZERO_ERROR;
  int32_t rawOffset = 0;
  int32_t dstOffset = 0;
  zone_->getOffset(date, false, rawOffset, dstOffset, status);
  if (U_FAILURE(status)) return false;
  const double local = date + (rawOffset + dstOffset);
  const double day = std::floor(local / kMillisPerDay);
  // The whole milliseconds first, so that the subtraction is exact: a local
  // time just before 1970 would otherwise round up into the next millisecond.
  const auto millisInDay = static_cast<int32_t>(std::floor(local) - day * kMillisPerDay);

  // The civil date of a day count from 1970-01-01 (proleptic Gregorian, which
  // ICU's calendar is after 1582).
  const int64_t z = static_cast<int64_t>(day) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  const int dayOfMonth = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));

  if (year < 1600 || year > 9999) return false;
  // Around the turn of the year the week-based year ("YYYY") depends on the
  // region's first day of the week and least days of week 1; elsewhere it is
  // the calendar year whatever the rule.
  int64_t shownYear = year;
  if ((month == 12 && dayOfMonth >= 24) || (month == 1 && dayOfMonth <= 8)) {
    const WeekRule& rule = weekRule();
    if (!rule.firstDayOfWeek) return false;
    // 1 December is day 335 of a common year.
    const int dayInYear = month == 1 ? dayOfMonth : (isLeapYear(year) ? 335 : 334) + dayOfMonth;
    // 1 January 1970 was a Thursday, the fifth day counting from Sunday.
    const int dayOfWeek = static_cast<int>(((static_cast<int64_t>(day) + 4) % 7 + 7) % 7) + 1;
    shownYear = weekBasedYear(year, dayInYear, dayOfWeek, rule.firstDayOfWeek, rule.minimalDaysInFirstWeek);
    if (shownYear < 1600 || shownYear > 9999) return false;
  }

  const int hour = millisInDay / 3600000;
  const int hourOnClock = hour % 12 == 0 ? 12 : hour % 12;
  appendDigits(out, static_cast<int>(shownYear), 4);
  out += '-';
  appendDigits(out, month, 2);
  out += '-';
  appendDigits(out, dayOfMonth, 2);
  out += ' ';
  appendDigits(out, hourOnClock, 2);
  out += ':';
  appendDigits(out, millisInDay / 60000 % 60, 2);
  out += ':';
  appendDigits(out, millisInDay / 1000 % 60, 2);
  out += ':';
  appendDigits(out, millisInDay % 1000, 3);
  return true;
}
