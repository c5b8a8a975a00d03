// ORVPageConsoleReading: the console channel's posts read into entries, the
// page's texts cut, and the console's rate window.
#include "engine/ORVPageConsoleReading.h"

#include <utility>

#include "util/ORVMutex.h"

namespace {

// Turns the body of a console post into an entry with bounded texts, or into a reason for refusing
// it, and decides by one-second windows whether an entry may pass. pageConsoleEntryOf() tests
// kind, level and message in that order and stops at the first that fails; source and position are
// optional. The rate window is handed the time instead of reading the clock, and takes no lock, so
// calls on one window must not overlap.
orv::Mutex clockMutex;
std::function<ORVSteadyClock::time_point()> testClock ORV_GUARDED_BY(clockMutex);

// A string member of `body`, or none when it is absent or not a string.
const std::string* stringMember(const ORVScriptValue& body, const char* name) {
  const ORVScriptValue* value = body.member(name);
  return value && value->isString() ? &value->stringValue() : nullptr;
}

// A whole number member of `body` within [0, 2^53]; 0 when absent or not one.
int64_t positionMember(const ORVScriptValue& body, const char* name) {
  const ORVScriptValue* value = body.member(name);
  if (!value || value->kind() != ORVScriptValue::Kind::Number) return 0;
  double number = value->numberValue();
  // Written so that NaN fails as well. The upper bound also keeps the cast below defined: 1.5e300
  // would not fit an int64_t.
  if (!(number >= 0 && number <= 9007199254740992.0)) return 0;
  return static_cast<int64_t>(number);
}

}  // namespace

namespace orv {

void setPageConsoleClock(std::function<ORVSteadyClock::time_point()> clock) {
  orv::MutexLock lock(&clockMutex);
  testClock = std::move(clock);
}

ORVSteadyClock::time_point pageConsoleNow() {
  // Copied out and called after the lock is released, so a clock function can itself set another
  // clock without blocking on this mutex.
  std::function<ORVSteadyClock::time_point()> clock;
  {
    orv::MutexLock lock(&clockMutex);
    clock = testClock;
  }
  return clock ? clock() : ORVSteadyClock::now();
}

std::string withoutQueryAndFragment(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// Counts at the first byte of a character and stops at the one that would pass the limit: "a" and
// 999 emoji of two units make 1,999, one more emoji would make 2,001, so the text ends before it.
std::string cutPageText(std::string_view text) {
  size_t units = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xc0) == 0x80) continue;  // inside a character
    // A character beyond the first 65,536 is two units, as in JavaScript.
    units += byte >= 0xf0 ? 2 : 1;
    if (units > kPageTextLimit) return std::string(text.substr(0, at));
  }
  return std::string(text);
}

std::optional<ORVPageConsoleEntry> pageConsoleEntryOf(const std::optional<ORVScriptValue>& body,
                                                      std::string& why) {
  if (!body || !body->isObject()) {
    why = "its body is not an object";
    return std::nullopt;
  }
  const std::string* kind = stringMember(*body, "kind");
  const std::string* level = stringMember(*body, "level");
  const std::string* message = stringMember(*body, "message");
  if (!kind || (*kind != "console" && *kind != "error")) {
    why = "its kind is not \"console\" or \"error\"";
    return std::nullopt;
  }
  ORVPageConsoleEntry entry;
  entry.kind =
      *kind == "console" ? ORVPageConsoleEntry::Kind::Console : ORVPageConsoleEntry::Kind::UncaughtError;
  if (entry.kind == ORVPageConsoleEntry::Kind::Console) {
    if (!level ||
        (*level != "log" && *level != "info" && *level != "warn" && *level != "error" && *level != "debug")) {
      why = "its level is not one of log, info, warn, error, debug";
      return std::nullopt;
    }
    entry.level = *level;
  } else {
    // An uncaught error gets this level whatever level the post gave.
    entry.level = "error";
  }
  if (!message) {
    why = "its message is not a string";
    return std::nullopt;
  }
  entry.message = orv::cutPageText(*message);
  if (const std::string* source = stringMember(*body, "source"))
    entry.source = orv::cutPageText(orv::withoutQueryAndFragment(*source));
  entry.line = positionMember(*body, "line");
  entry.column = positionMember(*body, "column");
  return entry;
}

}  // namespace orv

bool ORVConsoleRateWindow::admit(ORVSteadyClock::time_point now, int64_t rate, uint64_t& droppedBefore) {
  // Only passed_ restarts with a window; dropped_ carries over until an entry passes. At rate 3,
  // six entries within one second leave 3 dropped, told with the first entry of the next window.
  if (!windowStart_ || now - *windowStart_ >= std::chrono::seconds(1) || now < *windowStart_) {
    windowStart_ = now;
    passed_ = 0;
  }
  if (passed_ >= rate) {
    ++dropped_;
    return false;
  }
  ++passed_;
  droppedBefore = dropped_;
  dropped_ = 0;
  return true;
}

// Drops not yet told are forgotten too.
void ORVConsoleRateWindow::reset() {
  windowStart_.reset();
  passed_ = 0;
  dropped_ = 0;
}
