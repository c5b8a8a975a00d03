// ORVDateFormatter over ICU's SimpleDateFormat, which implements the date
// field symbols of UTS 35 exactly (week-based year, 12-hour clock, locales).
#include "orvane/ORVDateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "util/ORVMutex.h"

struct ORVDateFormatter::Impl {
  std::string pattern;
  orv::Mutex mutex;  // ICU formats are not safe for concurrent use
  std::unique_ptr<icu::SimpleDateFormat> format ORV_PT_GUARDED_BY(mutex);  // null when it could not be built
};

ORVDateFormatter::ORVDateFormatter(const std::string& pattern, const std::string& locale,
                                   const std::string& timeZone)
    : impl_(std::make_unique<Impl>()) {
  impl_->pattern = pattern;
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
  if (where.isBogus()) return;
  auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), where, status);
  if (U_FAILURE(status)) return;
  if (!timeZone.empty()) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return;
    format->adoptTimeZone(zone.release());
  }
  impl_->format = std::move(format);
}

ORVDateFormatter::~ORVDateFormatter() = default;

std::string ORVDateFormatter::stringFromDate(double secondsSince1970) const {
  std::string text;
  orv::MutexLock lock(&impl_->mutex);
  if (!impl_->format) return text;
  icu::UnicodeString out;
  impl_->format->format(static_cast<UDate>(secondsSince1970 * 1000.0), out);
  out.toUTF8String(text);
  return text;
}

const std::string& ORVDateFormatter::pattern() const { return impl_->pattern; }
