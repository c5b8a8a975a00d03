// ORVTimestampCache: the logger's timestamps at the cost of one real format
// per second. Within one second only the milliseconds of a line's timestamp
// change, so the text of the second is kept and the three millisecond digits
// are patched in, in the digits the formatter itself writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "orvane/ORVDateFormatter.h"

class ORVTimestampCache {
 public:
  // A cache in front of `formatter` (never nullptr). It caches only for the
  // logger's pattern (ORVLogger::kTimestampPattern), whose one sub-second field
  // is the final "SSS", and only once it has checked by sample formats that
  // the formatter's texts have that shape; otherwise every call formats
  // through the formatter. Not safe for concurrent use: the logger guards it.
  explicit ORVTimestampCache(std::shared_ptr<ORVDateFormatter> formatter);

  // Appends formatter()->stringFromDate(secondsSince1970) to `out`: the same
  // text, whether it came from the cache or from the formatter.
  void appendTo(std::string& out, double secondsSince1970);

  const std::shared_ptr<ORVDateFormatter>& formatter() const { return formatter_; }

  // True while texts come from the cache, false once it has fallen back to
  // formatting every call (and before the first call).
  bool caching() const { return mode_ == Mode::kCaching; }

 private:
  enum class Mode { kUnchecked, kCaching, kPlain };

  // The formatter's text for millisecond `millis` of whole second `second`.
  std::string sample(int64_t second, int millis) const;
  // Learns the formatter's ten digits from samples of `second`; false when
  // its texts do not end in a three-digit millisecond field.
  bool learnDigits(int64_t second);
  // Keeps the text of `second` without its milliseconds; false when it does
  // not end in the learned digits for 000.
  bool keepSecond(int64_t second);

  std::shared_ptr<ORVDateFormatter> formatter_;
  Mode mode_ = Mode::kUnchecked;
  std::string digits_[10];  // the formatter's digits 0 to 9, in UTF-8
  bool haveSecond_ = false;
  int64_t second_ = 0;  // the whole second (floor of ms / 1000) that prefix_ shows
  std::string prefix_;  // its text up to the milliseconds
};
