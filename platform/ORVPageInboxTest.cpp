// ORVPageInbox against texts a page bridge sends and texts no bridge sends:
// what is handed on, in what order, and what the page is told it may count
// off, with a main loop the test turns by hand.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ORVPageInbox.h"

namespace {

struct Loop {
  std::deque<std::function<void()>> tasks;
  // Runs what is queued, and what that queues, until nothing is left.
  void run() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
};

struct Heard {
  std::vector<std::string> posts;  // "channel|origin|body"
  uint64_t acknowledged = 0;
};

std::shared_ptr<ORVPageInbox> inboxFor(Loop& loop, Heard& heard, ORVPageBudget budget,
                                       std::function<void()> onPost = nullptr) {
  return ORVPageInbox::create(
      budget,
      [&heard, onPost](const std::string& channel, const std::string& origin, std::string body) {
        heard.posts.push_back(channel + "|" + origin + "|" + body);
        if (onPost) onPost();
      },
      [&heard](uint64_t records) { heard.acknowledged += records; },
      [&loop](int, std::function<void()> task) { loop.tasks.push_back(std::move(task)); });
}

constexpr ORVPageBudget kBudget{16, 1 << 20, 8};

TEST(ORVPageInboxTest, RecordsAreHandedOnInOrderAndEachHandledOneIsCountedOff) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> posts;
    uint64_t acknowledged;
  } cases[] = {
      {"one post", "p4:chan5:\"abc\"", {"chan|o|\"abc\""}, 1},
      {"undefined", "p4:chan0:", {"chan|o|"}, 1},
      {"two channels in order", "p1:a1:1p1:b1:2", {"a|o|1", "b|o|2"}, 2},
      // Lengths count UTF-16 units: e-acute is one, the emoji two.
      {"characters beyond ASCII",
       "p2:\xc3\xa9\xc3\xa9"
       "5:\"\xc3\xa9\xf0\x9f\x98\x80\"p1:a1:2",
       {"\xc3\xa9\xc3\xa9|o|\"\xc3\xa9\xf0\x9f\x98\x80\"", "a|o|2"},
       2},
      // Long ASCII runs are counted a word at a time, up to the next character beyond ASCII.
      {"long parts beyond ASCII",
       "p22:abcdefghijkl\xc3\xa9"
       "abcdefghi9:\"abcdefg\"p1:a1:2",
       {"abcdefghijkl\xc3\xa9"
        "abcdefghi|o|\"abcdefg\"",
        "a|o|2"},
       2},
      {"a long part that ends within a word", "p9:abcdefghi9:\"abcdefg\"", {"abcdefghi|o|\"abcdefg\""}, 1},
      {"a long part past the end", "p30:abcdefghijklmnop", {}, 0},
      {"a length past the end", "p4:chan99:\"abc\"", {}, 0},
      {"a length that cuts a character in two", "p1:a1:\xf0\x9f\x98\x80", {}, 0},
      {"a length of eleven digits", "p4:chan00000000005:\"abc\"", {}, 0},
      {"no colon", "p4chan", {}, 0},
      {"an unknown kind ends the text", "p1:a1:1x1:b1:2p1:c1:3", {"a|o|1"}, 1},
      {"a post over the byte limit is refused", "p1:a17:\"aaaaaaaaaaaaaaa\"p1:a1:2", {"a|o|2"}, 2},
      {"a post at the byte limit arrives", "p1:a16:\"aaaaaaaaaaaaaa\"", {"a|o|\"aaaaaaaaaaaaaa\""}, 1},
      {"a refusal the page made is counted off", "r1:a4:9999p1:a1:2", {"a|o|2"}, 2},
      {"a refusal without a number ends the text", "r1:a1:xp1:a1:2", {}, 0},
      {"a count of dropped posts is not", "d0:3:120p1:a1:2", {"a|o|2"}, 1},
      {"beyond the messages in flight",
       "p1:a1:1p1:a1:2p1:a1:3p1:a1:4p1:a1:5p1:a1:6p1:a1:7p1:a1:8p1:a1:9",
       {"a|o|1", "a|o|2", "a|o|3", "a|o|4", "a|o|5", "a|o|6", "a|o|7", "a|o|8"},
       9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop loop;
    Heard heard;
    auto inbox = inboxFor(loop, heard, kBudget);
    inbox->receive(c.text, "o");
    // A quick text is handled within the call; the page hears of it on the next turn.
    EXPECT_EQ(heard.posts, c.posts);
    EXPECT_EQ(heard.acknowledged, 0u);
    loop.run();
    EXPECT_EQ(heard.posts, c.posts);
    EXPECT_EQ(heard.acknowledged, c.acknowledged);
  }
}

TEST(ORVPageInboxTest, ATextTooLongForAnyPostIsRefusedBeforeItIsCopied) {
  Loop loop;
  Heard heard;
  auto inbox = inboxFor(loop, heard, kBudget);
  EXPECT_TRUE(inbox->admits(16 + 32));
  EXPECT_FALSE(inbox->admits(16 + 33));
  loop.run();
  EXPECT_TRUE(heard.posts.empty());
  EXPECT_EQ(heard.acknowledged, 1u);
}

TEST(ORVPageInboxTest, AHandlerThatClosesTheInboxEndsTheDeliveries) {
  Loop loop;
  Heard heard;
  std::shared_ptr<ORVPageInbox> inbox;
  inbox = inboxFor(loop, heard, kBudget, [&] { inbox->close(); });
  inbox->receive("p1:a1:1p1:a1:2", "o");
  inbox->receive("p1:a1:3", "o");
  loop.run();
  EXPECT_EQ(heard.posts, std::vector<std::string>{"a|o|1"});
  inbox->receive("p1:a1:4", "o");
  loop.run();
  EXPECT_EQ(heard.posts, std::vector<std::string>{"a|o|1"});
  EXPECT_FALSE(inbox->admits(1));
}

TEST(ORVPageInboxTest, PostsReceivedInManyTextsArriveInOrder) {
  Loop loop;
  Heard heard;
  auto inbox = inboxFor(loop, heard, ORVPageBudget{16, 1 << 20, 1000});
  std::vector<std::string> expected;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    inbox->receive("p1:a" + std::to_string(n.size()) + ":" + n, "o");
    expected.push_back("a|o|" + n);
    if (i % 7 == 0) loop.run();
  }
  loop.run();
  EXPECT_EQ(heard.posts, expected);
  EXPECT_EQ(heard.acknowledged, 300u);
}

}  // namespace
