// ORVPlainTimestamp: the logger's timestamp ("YYYY-MM-dd hh:mm:ss:SSS") written
// by hand, without building ICU's date formatter (its locale data, calendar
// and number formats cost megabytes of resident memory). It answers only where
// its text cannot differ from the formatter's: a locale without keywords whose
// calendar is Gregorian and whose digits are Latin. Around the turn of the
// year it reads the region's week rule (first day, least days of week 1) from
// ICU's supplemental data, once, for the week-based year (for a few common
// locales both answers are written down, and ICU's locale data is not read).
// Everywhere else the caller asks ICU.
#pragma once

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ORVPlainTimestamp {
 public:
  // A writer for `pattern` in `locale` and `zone` (the zone the formatter
  // would use), or nullptr when the pattern is not the logger's or the locale
  // may show it otherwise (keywords, another calendar, other digits).
  static std::unique_ptr<ORVPlainTimestamp> create(const std::string& pattern, const icu::Locale& locale,
                                                   const icu::TimeZone& zone);

  // The week rule of the locale's region, as ICU's calendar takes it.
  struct WeekRule {
    int firstDayOfWeek = 0;  // 1 (Sunday) to 7 (Saturday); 0: not known
    int minimalDaysInFirstWeek = 0;
  };

  // The common locales whose answers are written down here, so that a
  // process in one of them reads none of ICU's locale data for its timestamp
  // (about 1.5 MiB resident at the turn of the year): their exact names, each
  // with Latin digits, the Gregorian calendar and its region's week rule, as
  // ICU gives them (the tests hold each entry to ICU's own answers). Every
  // other locale is asked of ICU.
  struct KnownLocale {
    const char* name;
    WeekRule weekRule;
  };
  static const std::vector<KnownLocale>& knownLocales();

  // What ICU's data says, asked afresh: whether the locale shows the logger's
  // pattern in plain Gregorian Latin digits (no keywords), and its region's
  // week rule.
  static bool icuSaysPlain(const icu::Locale& locale);
  static WeekRule icuWeekRule(const icu::Locale& locale);

  // Appends the text of `secondsSince1970` to `out` and answers true, or
  // answers false and leaves `out` alone where only the formatter may answer:
  // years (calendar or week-based) before 1600 or after 9999, times that are
  // not finite, and 24 December to 8 January in local time when the locale's
  // week rule cannot be read. Not safe for concurrent use (ICU's time zones
  // are not, and the week rule is read on first need): the formatter guards it.
  bool appendTo(std::string& out, double secondsSince1970) const;

  // `weekRule`: the locale's, when known already; else read on first need.
  ORVPlainTimestamp(std::unique_ptr<icu::TimeZone> zone, const icu::Locale& locale,
                    std::optional<WeekRule> weekRule = std::nullopt)
      : zone_(std::move(zone)),
        locale_(locale),
        weekRuleRead_(weekRule.has_value()),
        weekRule_(weekRule.value_or(WeekRule{})) {}

 private:
  // The week rule, read on the first day that needs it.
  const WeekRule& weekRule() const;

  std::unique_ptr<icu::TimeZone> zone_;
  icu::Locale locale_;
  mutable bool weekRuleRead_ = false;
  mutable WeekRule weekRule_;
};
