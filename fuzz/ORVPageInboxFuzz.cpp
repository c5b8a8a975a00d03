// Fuzz target: what a page bridge's crossing carries to the host, read by
// ORVPageInbox, each post's tagged text rebuilt as a value tree. The input is
// one crossing's text. Both readings of a post tell the same tree, nothing
// over the budget is handed on, no post is handed on twice, and every post
// handed on is told back to the page.
#include <deque>
#include <functional>
#include <string>

#include "fuzz/ORVFuzzSupport.h"
#include "platform/ORVPageInbox.h"
#include "platform/ORVPageScriptValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  constexpr ORVPageBudget kBudget{64, 1 << 12, 16};
  // Tasks for the next turn of the main loop; those asked for after a while
  // (the once-a-second line of dropped posts) are left out: no time passes here.
  std::deque<std::function<void()>> loop;
  size_t delivered = 0;
  uint64_t acknowledged = 0;
  auto inbox = ORVPageInbox::create(
      kBudget,
      [&](const std::string&, const std::string&, std::string body) {
        ++delivered;
        orvfuzz::check(body.size() <= static_cast<size_t>(kBudget.messageBytes), "a post within the limit",
                       body);
        if (body.empty()) return;
        // The one-pass reading and the general parser tell the same tree.
        orvfuzz::check(orv::scriptValueOfTaggedText(body).description() ==
                           orv::scriptValueOfTaggedTextByParser(body).description(),
                       "the two readings alike", body);
      },
      [&](uint64_t records) { acknowledged += records; },
      [&](int milliseconds, std::function<void()> task) {
        if (milliseconds == 0) loop.push_back(std::move(task));
      });
  if (inbox->admits(size)) inbox->receive(text, "https://page.example");
  for (size_t turns = 0; !loop.empty() && turns < 10000; ++turns) {
    auto task = std::move(loop.front());
    loop.pop_front();
    task();
  }
  orvfuzz::check(loop.empty(), "the slices end", text);
  orvfuzz::check(delivered <= static_cast<size_t>(kBudget.messagesInFlight), "no more than may be in flight",
                 text);
  orvfuzz::check(acknowledged >= delivered, "every post handed on is told back", text);
  return 0;
}
