// ORVDateFormatter over ICU's SimpleDateFormat, which implements the date
// field symbols of UTS 35 exactly (week-based year, 12-hour clock, locales).
// For the logger's pattern in a plain Gregorian, Latin-digit locale the text
// is written by hand (ORVPlainTimestamp) and SimpleDateFormat is built only
// when an instant needs it (outside the years 1600 to 9999), which keeps its
// data out of memory.
#include "orvane/ORVDateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "logging/ORVPlainTimestamp.h"
#include "util/ORVMutex.h"

struct ORVDateFormatter::Impl {
  std::string pattern;
  icu::Locale locale;
  std::unique_ptr<icu::TimeZone> zone;  // the zone texts are shown in; null: the formatter is unusable
  orv::Mutex mutex;                     // ICU formats are not safe for concurrent use
  std::unique_ptr<ORVPlainTimestamp> plain ORV_PT_GUARDED_BY(mutex);  // null when every text comes from ICU
  bool formatBuilt ORV_GUARDED_BY(mutex) = false;
  std::unique_ptr<icu::SimpleDateFormat> format ORV_PT_GUARDED_BY(mutex);  // null when it could not be built

  // Builds the ICU formatter once, on the first text that needs it.
  icu::SimpleDateFormat* icuFormat() ORV_REQUIRES(mutex) {
    if (formatBuilt) return format.get();
    formatBuilt = true;
    UErrorCode status = U_ZERO_ERROR;
    auto made =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), locale, status);
    if (U_FAILURE(status)) return nullptr;
    made->adoptTimeZone(zone->clone());
    format = std::move(made);
    return format.get();
  }
};

ORVDateFormatter::ORVDateFormatter(const std::string& pattern, const std::string& locale,
                                   const std::string& timeZone)
    : impl_(std::make_unique<Impl>()) {
  impl_->pattern = pattern;
  impl_->locale = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
  if (impl_->locale.isBogus()) return;
  std::unique_ptr<icu::TimeZone> zone(
      timeZone.empty() ? icu::TimeZone::createDefault()
                       : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
  if (!zone || (!timeZone.empty() && *zone == icu::TimeZone::getUnknown())) return;
  impl_->plain = ORVPlainTimestamp::create(pattern, impl_->locale, *zone);
  impl_->zone = std::move(zone);
  if (!impl_->plain) {
    // A formatter that cannot be built gives empty texts from the start.
    orv::MutexLock lock(&impl_->mutex);
    if (!impl_->icuFormat()) impl_->zone.reset();
  }
}

ORVDateFormatter::~ORVDateFormatter() = default;

std::string ORVDateFormatter::stringFromDate(double secondsSince1970) const {
  std::string text;
  if (!impl_->zone) return text;
  orv::MutexLock lock(&impl_->mutex);  // ICU's time zones are not safe for concurrent use either
  if (impl_->plain && impl_->plain->appendTo(text, secondsSince1970)) return text;
  icu::SimpleDateFormat* format = impl_->icuFormat();
  if (!format) return text;
  icu::UnicodeString out;
  format->format(static_cast<UDate>(secondsSince1970 * 1000.0), out);
  out.toUTF8String(text);
  return text;
}

const std::string& ORVDateFormatter::pattern() const { return impl_->pattern; }
