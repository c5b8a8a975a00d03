// ORVTimestampCache: one format per second, the milliseconds patched in.
//
// The formatter turns seconds into milliseconds (seconds × 1000) and shows the
// millisecond field of the floor of that value, so the cache splits the same
// product the same way. Every assumption about the formatter's texts (the
// field is last, three digits, in one digit glyph per value) is checked on
// samples before the cache is used; a formatter that does not fit is used
// directly on every call.
#include "logging/ORVTimestampCache.h"

#include <cmath>
#include <utility>

#include "orvane/ORVLogger.h"

namespace {

// Milliseconds beyond which the cache steps aside: far outside any clock
// reading, and safely inside the range where doubles hold whole milliseconds.
constexpr double kCachedRange = 1e15;

int64_t floorDiv(int64_t value, int64_t by) {
  int64_t quotient = value / by;
  return (value % by != 0 && value < 0) ? quotient - 1 : quotient;
}

}  // namespace

ORVTimestampCache::ORVTimestampCache(std::shared_ptr<ORVDateFormatter> formatter)
    : formatter_(std::move(formatter)) {
  if (formatter_->pattern() != ORVLogger::kTimestampPattern) mode_ = Mode::kPlain;
}

std::string ORVTimestampCache::sample(int64_t second, int millis) const {
  // Half a millisecond in, so that the product seconds × 1000 cannot round
  // down into the millisecond before.
  double whole = static_cast<double>(second) * 1000.0 + millis + 0.5;
  return formatter_->stringFromDate(whole / 1000.0);
}

bool ORVTimestampCache::learnDigits(int64_t second) {
  // 000, 111, ... 999: within one second only the final field may differ.
  std::string samples[10];
  for (int d = 0; d < 10; ++d) samples[d] = sample(second, 111 * d);
  size_t common = samples[0].size();
  for (int d = 1; d < 10; ++d) {
    size_t same = 0;
    while (same < common && same < samples[d].size() && samples[d][same] == samples[0][same]) ++same;
    common = same;
  }
  // Back to the start of a character: digits of one script may share lead bytes.
  while (common > 0 && common < samples[0].size() &&
         (static_cast<unsigned char>(samples[0][common]) & 0xC0) == 0x80) {
    --common;
  }
  for (int d = 0; d < 10; ++d) {
    std::string tail = samples[d].substr(common);
    size_t width = tail.size() / 3;
    if (width == 0 || tail.size() != 3 * width) return false;
    std::string digit = tail.substr(0, width);
    if (tail != digit + digit + digit) return false;
    for (int e = 0; e < d; ++e) {
      if (digits_[e] == digit) return false;
    }
    digits_[d] = std::move(digit);
  }
  return true;
}

bool ORVTimestampCache::keepSecond(int64_t second) {
  std::string text = sample(second, 0);
  const std::string zeros = digits_[0] + digits_[0] + digits_[0];
  if (text.size() < zeros.size() || text.compare(text.size() - zeros.size(), zeros.size(), zeros) != 0)
    return false;
  text.resize(text.size() - zeros.size());
  prefix_ = std::move(text);
  second_ = second;
  haveSecond_ = true;
  return true;
}

void ORVTimestampCache::appendTo(std::string& out, double secondsSince1970) {
  const double millis = secondsSince1970 * 1000.0;  // exactly as the formatter computes it
  if (mode_ == Mode::kPlain || !(millis > -kCachedRange && millis < kCachedRange)) {
    out += formatter_->stringFromDate(secondsSince1970);
    return;
  }
  const auto total = static_cast<int64_t>(std::floor(millis));
  const int64_t second = floorDiv(total, 1000);
  const auto inSecond = static_cast<int>(total - second * 1000);

  if (mode_ == Mode::kUnchecked) mode_ = learnDigits(second) ? Mode::kCaching : Mode::kPlain;
  if (mode_ == Mode::kCaching && (!haveSecond_ || second != second_) && !keepSecond(second))
    mode_ = Mode::kPlain;
  if (mode_ == Mode::kPlain) {
    out += formatter_->stringFromDate(secondsSince1970);
    return;
  }
  out += prefix_;
  out += digits_[inSecond / 100];
  out += digits_[inSecond / 10 % 10];
  out += digits_[inSecond % 10];
}
