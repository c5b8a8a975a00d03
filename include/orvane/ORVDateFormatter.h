// ORVDateFormatter: turns a point in time into text by a date-field pattern of
// Unicode Technical Standard 35 ("YYYY" week-based year, "hh" 12-hour clock...).
#pragma once

#include <memory>
#include <string>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVDateFormatter {
 public:
  // A formatter for `pattern` in the locale `locale` and the time zone
  // `timeZone` (an identifier such as "en_US" or "Europe/Berlin"); an empty
  // locale or time zone stands for the process's default locale and local time
  // zone. A pattern, locale or zone that cannot be used yields a formatter
  // whose texts are empty.
  explicit ORVDateFormatter(const std::string& pattern, const std::string& locale = "",
                            const std::string& timeZone = "");
  ~ORVDateFormatter();
  ORVDateFormatter(const ORVDateFormatter&) = delete;
  ORVDateFormatter& operator=(const ORVDateFormatter&) = delete;

  // The text of the time `secondsSince1970` (fractions give the milliseconds).
  // Safe to call from several threads at once.
  std::string stringFromDate(double secondsSince1970) const;

  const std::string& pattern() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
