// ORVPageInbox: reading the page bridge's records, and handing the posts on
// in slices.
#include "platform/ORVPageInbox.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"

namespace orv {

namespace {

constexpr const char orvLogClass[] = "ORVPageInbox";

// What a record holds besides its text: its kind, two lengths and colons.
constexpr uint64_t kRecordOverhead = 32;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Moves `*at` past `units` UTF-16 units of the UTF-8 `text`; false when the
// text ends first or a character would be cut in two.
bool skipUnits(std::string_view text, size_t* at, uint64_t units) {
  size_t i = *at;
  const size_t size = text.size();
  while (units > 0) {
    if (i >= size) return false;
    // Eight ASCII bytes at a time are eight units.
    if (units >= 8 && size - i >= 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        units -= 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      --units;
    } else if (c >= 0xF0) {
      if (units < 2) return false;
      i += 4;
      units -= 2;
    } else {
      i += c >= 0xE0 ? 3 : 2;
      --units;
    }
  }
  if (i > size) return false;
  *at = i;
  return true;
}

// The next length-prefixed part of `text` from `*at`, which moves past it;
// false when the text ends or breaks there.
bool nextPart(std::string_view text, size_t* at, std::string_view* part) {
  uint64_t units = 0;
  size_t i = *at;
  for (; i < text.size() && i - *at <= 10 && text[i] >= '0' && text[i] <= '9'; ++i)
    units = units * 10 + static_cast<uint64_t>(text[i] - '0');
  if (i == *at || i - *at > 10 || i >= text.size() || text[i] != ':') return false;
  size_t from = i + 1, to = from;
  if (!skipUnits(text, &to, units)) return false;
  *part = text.substr(from, to - from);
  *at = to;
  return true;
}

bool decimal(std::string_view text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = number;
  return true;
}

}  // namespace

}  // namespace orv

using namespace orv;

std::shared_ptr<ORVPageInbox> ORVPageInbox::create(ORVPageBudget budget, Deliver deliver,
                                                   Acknowledge acknowledge, Later later) {
  return std::shared_ptr<ORVPageInbox>(
      new ORVPageInbox(budget, std::move(deliver), std::move(acknowledge), std::move(later)));
}

ORVPageInbox::ORVPageInbox(ORVPageBudget budget, Deliver deliver, Acknowledge acknowledge, Later later)
    : budget_(budget),
      deliver_(std::move(deliver)),
      acknowledge_(std::move(acknowledge)),
      later_(std::move(later)) {}

bool ORVPageInbox::admits(uint64_t units) {
  if (closed_) return false;
  // A UTF-16 unit is at least one UTF-8 byte: a text this long holds a post over the limit.
  if (units <= static_cast<uint64_t>(budget_.messageBytes) + kRecordOverhead) return true;
  refuse("", units);
  acknowledgeLater();
  return false;
}

void ORVPageInbox::receive(std::string_view text, const std::string& origin) {
  if (closed_) return;
  size_t at = 0;
  std::string_view first, second;
  while (at < text.size()) {
    const char kind = text[at++];
    if (!nextPart(text, &at, &first) || !nextPart(text, &at, &second)) break;
    if (kind == 'p') {
      // The page counts bytes in flight in UTF-16 units, each at most three UTF-8 bytes.
      if (second.size() > static_cast<uint64_t>(budget_.messageBytes)) {
        refuse(first, second.size());
      } else if (posts_.size() >= static_cast<uint64_t>(budget_.messagesInFlight) ||
                 (!posts_.empty() &&
                  bytes_ + second.size() > 3 * static_cast<uint64_t>(budget_.bytesInFlight))) {
        ++handled_;
        countDropped(1);
      } else {
        posts_.push_back(Post{std::string(first), origin, std::string(second)});
        bytes_ += second.size();
      }
    } else if (kind == 'r') {
      uint64_t bytes = 0;
      if (!decimal(second, &bytes)) break;
      refuse(first, bytes);
    } else if (kind == 'd') {
      uint64_t count = 0;
      if (!decimal(second, &count)) break;
      countDropped(count);
    } else {
      break;
    }
  }
  // What arrives while nothing waits is handled at once, as it came: in its
  // place among the view's other events. The rest waits for its slice.
  if (sliceDue_ || slicing_) return;
  // Posts that come one by one in a single turn of the main loop (WebKit
  // hands each its own IPC message, all in one go) share one slice's time.
  const double now = steadySeconds();
  if (turnStarted_ < 0) {
    turnStarted_ = now;
    std::weak_ptr<ORVPageInbox> weak = weak_from_this();
    later_(0, [weak] {
      if (std::shared_ptr<ORVPageInbox> self = weak.lock()) self->turnStarted_ = -1;
    });
  }
  if (now - turnStarted_ < kSliceMilliseconds / 1000.0) {
    slice(turnStarted_ + kSliceMilliseconds / 1000.0);
  } else {
    schedule();
  }
}

void ORVPageInbox::close() {
  if (closed_) return;
  closed_ = true;
  posts_.clear();
  // A count not yet told is told now rather than lost.
  if (dropped_) {
    lastDropLine_ = -1e9;
    logDropped();
  }
}

void ORVPageInbox::refuse(std::string_view channel, uint64_t bytes) {
  ++handled_;
  const std::string name(channel);
  ORV_LOG_ERROR(orv::format(
      "a page message of %llu bytes%s%s is refused: a page may post at most %lld bytes in one message "
      "(ORVANE_MAX_PAGE_MESSAGE_BYTES)",
      static_cast<unsigned long long>(bytes), name.empty() ? "" : " to ", name.c_str(),
      static_cast<long long>(budget_.messageBytes)));
}

void ORVPageInbox::countDropped(uint64_t count) {
  if (count == 0) return;
  dropped_ += count;
  logDropped();
}

void ORVPageInbox::logDropped() {
  const double now = steadySeconds();
  if (now - lastDropLine_ < 1.0) {
    if (dropLineDue_ || closed_) return;
    dropLineDue_ = true;
    std::weak_ptr<ORVPageInbox> weak = weak_from_this();
    const int wait = static_cast<int>((1.0 - (now - lastDropLine_)) * 1000) + 1;
    later_(wait, [weak] {
      std::shared_ptr<ORVPageInbox> self = weak.lock();
      if (!self) return;
      self->dropLineDue_ = false;
      if (self->dropped_) self->logDropped();
    });
    return;
  }
  lastDropLine_ = now;
  const uint64_t count = std::exchange(dropped_, 0);
  ORV_LOG_ERROR(orv::format(
      "page messages were dropped: %llu, beyond the %lld messages or %lld bytes a page may have in flight "
      "towards the host (ORVANE_MAX_PAGE_MESSAGES_IN_FLIGHT, ORVANE_MAX_PAGE_BYTES_IN_FLIGHT)",
      static_cast<unsigned long long>(count), static_cast<long long>(budget_.messagesInFlight),
      static_cast<long long>(budget_.bytesInFlight)));
}

void ORVPageInbox::acknowledgeLater() {
  if (acknowledgementDue_ || closed_ || handled_ == 0) return;
  acknowledgementDue_ = true;
  std::weak_ptr<ORVPageInbox> weak = weak_from_this();
  later_(0, [weak] {
    std::shared_ptr<ORVPageInbox> self = weak.lock();
    if (!self) return;
    self->acknowledgementDue_ = false;
    if (!self->closed_ && self->handled_) self->acknowledge_(std::exchange(self->handled_, 0));
  });
}

void ORVPageInbox::schedule() {
  if (sliceDue_ || closed_ || posts_.empty()) return;
  sliceDue_ = true;
  std::weak_ptr<ORVPageInbox> weak = weak_from_this();
  later_(0, [weak] {
    if (std::shared_ptr<ORVPageInbox> self = weak.lock())
      self->slice(steadySeconds() + kSliceMilliseconds / 1000.0);
  });
}

void ORVPageInbox::slice(double deadline) {
  sliceDue_ = false;
  if (closed_) return;
  // Held for the slice: a handler that takes the web view down drops this
  // inbox only after it has returned, and close() ends the slice.
  std::shared_ptr<ORVPageInbox> self = shared_from_this();
  slicing_ = true;
  while (!posts_.empty()) {
    Post post = std::move(posts_.front());
    posts_.pop_front();
    bytes_ -= post.body.size();
    ++handled_;
    deliver_(post.channel, post.origin, std::move(post.body));
    if (closed_) return;
    if (steadySeconds() >= deadline) break;
  }
  slicing_ = false;
  // One word to the page per turn of the main loop, however many posts came.
  acknowledgeLater();
  schedule();
}
