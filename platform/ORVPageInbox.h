// ORVPageInbox: the host's end of the page bridge (ORVPageBridge.h) on every
// web engine: it reads the records a page's bridge sends, logs the refused
// and dropped ones, and hands the posts on in order, in slices, so that the
// main loop keeps turning while it works through a burst.
//
// What arrives while nothing waits is handed on at once, within the call
// that brought it, in its place among the view's other events; a slice that
// runs out of time leaves the rest for the next turn of the main loop, and
// what arrives meanwhile waits behind it.
//
// It holds at most the budget's messages and bytes: what comes beyond (the
// page's bridge never sends it) is dropped and counted as the page drops. A
// post larger than the largest message is refused before it is copied. Once
// per turn of the main loop that handled records it tells the page how many.
// Counts of dropped posts are logged at ERROR at most once a second, with
// their sum.
// Main thread only; close() (the web view going) ends the slices.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ORVPageBridge.h"

class ORVPageInbox : public std::enable_shared_from_this<ORVPageInbox> {
 public:
  // One post: its channel, its origin as the backend tells it, its tagged text ("" for undefined).
  using Deliver =
      std::function<void(const std::string& channel, const std::string& origin, std::string body)>;
  // Tells the page it may count `records` fewer in flight.
  using Acknowledge = std::function<void(uint64_t records)>;
  // Runs `task` on the main loop after `milliseconds`, letting other sources run first.
  using Later = std::function<void(int milliseconds, std::function<void()> task)>;

  static std::shared_ptr<ORVPageInbox> create(ORVPageBudget budget, Deliver deliver, Acknowledge acknowledge,
                                              Later later);

  // Takes what one crossing carried, UTF-8. Broken text ends where it breaks.
  void receive(std::string_view text, const std::string& origin);
  // Whether a text of `units` UTF-16 units may be taken, before the backend copies it:
  // when it may not, it is refused with its ERROR line and counted as handled.
  bool admits(uint64_t units);
  // Ends the slices; nothing more is delivered.
  void close();

  // How long a slice runs at most before the main loop gets its turn.
  static constexpr int kSliceMilliseconds = 8;

 private:
  struct Post {
    std::string channel;
    std::string origin;
    std::string body;
  };
  ORVPageInbox(ORVPageBudget budget, Deliver deliver, Acknowledge acknowledge, Later later);
  void refuse(std::string_view channel, uint64_t bytes);
  void countDropped(uint64_t count);
  void logDropped();
  void schedule();
  // Hands posts on until they are all handed on or the steady clock reaches `deadline` (seconds).
  void slice(double deadline);
  void acknowledgeLater();

  ORVPageBudget budget_;
  Deliver deliver_;
  Acknowledge acknowledge_;
  Later later_;
  std::deque<Post> posts_;
  uint64_t bytes_ = 0;          // of the posts held
  uint64_t handled_ = 0;        // records handled, not yet told to the page
  uint64_t dropped_ = 0;        // dropped posts not yet logged
  double lastDropLine_ = -1e9;  // seconds on the steady clock
  bool dropLineDue_ = false;
  double turnStarted_ = -1;  // when this turn of the main loop first handed a post on
  bool sliceDue_ = false;
  bool slicing_ = false;
  bool acknowledgementDue_ = false;
  bool closed_ = false;
};
