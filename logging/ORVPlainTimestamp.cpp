// ORVPlainTimestamp: the fields computed as ICU's Gregorian calendar computes
// them (the zone's offset at the instant added in double milliseconds, the day
// and the millisecond of the day by floor), written in Latin digits.
#include "logging/ORVPlainTimestamp.h"

#include <unicode/numsys.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>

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

void appendDigits(std::string& out, int value, int width) {
  char text[4];
  for (int i = width - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(text, static_cast<size_t>(width));
}

}  // namespace

std::unique_ptr<ORVPlainTimestamp> ORVPlainTimestamp::create(const std::string& pattern, const icu::Locale& locale,
                                                             const icu::TimeZone& zone) {
  if (pattern != ORVLogger::kTimestampPattern || locale.isBogus() || !plainGregorianLatin(locale)) return nullptr;
  return std::make_unique<ORVPlainTimestamp>(std::unique_ptr<icu::TimeZone>(zone.clone()));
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
  const auto millisInDay = static_cast<int32_t>(local - day * kMillisPerDay);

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

  // Around the turn of the year the week-based year depends on the locale's
  // first day of the week and minimal days of the first week: only ICU knows.
  if ((month == 12 && dayOfMonth >= 24) || (month == 1 && dayOfMonth <= 8)) return false;
  if (year < 1600 || year > 9999) return false;

  const int hour = millisInDay / 3600000;
  const int hourOnClock = hour % 12 == 0 ? 12 : hour % 12;
  appendDigits(out, year, 4);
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
