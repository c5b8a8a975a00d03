// ORVPlainTimestamp: the logger's timestamp ("YYYY-MM-dd hh:mm:ss:SSS") written
// by hand, without building ICU's date formatter (its locale data, calendar
// and number formats cost megabytes of resident memory). It answers only where
// its text cannot differ from the formatter's: a locale without keywords whose
// calendar is Gregorian and whose digits are Latin, on days where the
// week-based year is the calendar year. Everywhere else the caller asks ICU.
#pragma once

#include <memory>
#include <string>

#include <unicode/locid.h>
#include <unicode/timezone.h>

class ORVPlainTimestamp {
 public:
  // A writer for `pattern` in `locale` and `zone` (the zone the formatter
  // would use), or nullptr when the pattern is not the logger's or the locale
  // may show it otherwise (keywords, another calendar, other digits).
  static std::unique_ptr<ORVPlainTimestamp> create(const std::string& pattern, const icu::Locale& locale,
                                                   const icu::TimeZone& zone);

  // Appends the text of `secondsSince1970` to `out` and answers true, or
  // answers false and leaves `out` alone where only the formatter may answer:
  // 24 December to 8 January in local time (where the week-based year can
  // turn), years before 1600 or after 9999, times that are not finite.
  // Not safe for concurrent use (ICU's time zones are not): the formatter
  // guards it.
  bool appendTo(std::string& out, double secondsSince1970) const;

  explicit ORVPlainTimestamp(std::unique_ptr<icu::TimeZone> zone) : zone_(std::move(zone)) {}

 private:
  std::unique_ptr<icu::TimeZone> zone_;
};
