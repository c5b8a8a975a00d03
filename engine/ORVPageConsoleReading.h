// ORVPageConsoleReading: what the game page posts on its console channel,
// read into the entry the host hears, the page's texts cut as the host hears
// them, and the rate window that bounds how many entries a second pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/OrvaneGameEngine.h"

using ORVSteadyClock = std::chrono::steady_clock;

namespace orv {

// The clock of the page console's rate windows: the steady clock, or for a
// test a clock of its own (an empty function: the steady clock again).
void setPageConsoleClock(std::function<ORVSteadyClock::time_point()> clock);
// The time on that clock now; any thread.
ORVSteadyClock::time_point pageConsoleNow();

// `url` without its query and fragment.
std::string withoutQueryAndFragment(const std::string& url);

// The most of a page's text that a console entry carries, in UTF-16 code
// units (JavaScript's string length): the page-side script cuts there, and
// the host cuts again, since a page can post to the channel directly.
inline constexpr size_t kPageTextLimit = 2000;
// `text` cut to kPageTextLimit UTF-16 code units, at a character boundary
// (only what is kept is read or copied).
std::string cutPageText(std::string_view text);

// The entry a console channel post's `body` describes, its texts cut and its
// source without query and fragment; none, with `why` set, when it is not one.
std::optional<ORVPageConsoleEntry> pageConsoleEntryOf(const std::optional<ORVScriptValue>& body,
                                                      std::string& why);

}  // namespace orv

// Fixed one-second windows: the first `rate` entries of a window pass, the
// rest are counted until the next entry that passes.
class ORVConsoleRateWindow {
 public:
  // Whether an entry at `now` passes; when it does, `droppedBefore` takes the
  // count dropped since the last entry that passed, and the count restarts.
  bool admit(ORVSteadyClock::time_point now, int64_t rate, uint64_t& droppedBefore);
  void reset();

 private:
  std::optional<ORVSteadyClock::time_point> windowStart_;
  int64_t passed_ = 0;
  uint64_t dropped_ = 0;
};
