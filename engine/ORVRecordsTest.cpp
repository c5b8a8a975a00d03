// The host's records: absent fields, the weak delegate, and sharing across threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "orvane/OrvaneGameEngine.h"
#include "tests/support/ORVTestCanary.h"

namespace {

class CountingDelegate : public ORVGameEngineEventProtocol {
 public:
  void onMessage(const std::string&, const std::string&) override { ++calls; }
  void onSetOptionResult(int64_t, const std::string&, bool, const std::optional<std::string>&) override {
    ++calls;
  }
  void onGetOptionResult(int64_t, const std::string&, bool, const std::string&) override { ++calls; }
  int calls = 0;
};

// A new record must report absence rather than empty text, so that callers can tell "never set"
// from "set to nothing".
TEST(ORVRecordsTest, RecordsStartWithEveryFieldAbsent) {
  ORVGameContext context;
  EXPECT_EQ(context.appId(), std::nullopt);
  EXPECT_EQ(context.uid(), std::nullopt);
  EXPECT_EQ(context.naloToken(), std::nullopt);
  EXPECT_TRUE(context.delegate().expired());
  EXPECT_EQ(context.logconfig(), nullptr);

  ORVGameOptions options;
  // Pointers to the getters let one loop check all six fields; a new text field can be added to
  // this list.
  for (auto field : {&ORVGameOptions::gameId, &ORVGameOptions::roomId, &ORVGameOptions::userId,
                     &ORVGameOptions::role, &ORVGameOptions::language, &ORVGameOptions::options}) {
    EXPECT_EQ((options.*field)(), std::nullopt);
  }
  options.setRoomId("");  // an empty text is a value, not an absence
  // An optional equals "" only when it holds a value, so this would fail if the setter turned
  // empty text into absence.
  EXPECT_EQ(options.roomId(), "");
}

TEST(ORVRecordsTest, DelegateIsHeldWeaklyAndReadsEmptyOnceGone) {
  ORVGameContext context;
  auto delegate = std::make_shared<CountingDelegate>();
  context.setDelegate(delegate);
  ASSERT_EQ(context.delegate().lock(), delegate);
  // The pointer made by lock() above is already gone, so the count of 1 is the local variable
  // alone.
  EXPECT_EQ(delegate.use_count(), 1);  // the context does not own it
  delegate.reset();
  EXPECT_EQ(context.delegate().lock(), nullptr);
}

// One thread rewrites the fields 2000 times while three read them. Each value written has a
// recognisable form, so a half-written one would fail the readers' checks.
TEST(ORVRecordsTest, FieldsMayBeWrittenWhileOtherThreadsReadThem) {
  auto context = std::make_shared<ORVGameContext>();
  auto options = std::make_shared<ORVGameOptions>();
  std::atomic<bool> stop{false};
  const std::string prefix = orvtest::canaryToken("-");
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      context->setNaloToken(prefix + std::to_string(i));
      context->setLogconfig(std::make_shared<ORVLogConfig>("/tmp/x.log"));
      options->setOptions("{\"n\":" + std::to_string(i) + "}");
    }
    // Set after the last write; without it the readers would loop forever.
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        auto token = context->naloToken();
        // A reader may get here before the first write, so absence is allowed.
        if (token) {
          EXPECT_EQ(token->rfind(prefix, 0), 0u);
        }
        auto config = context->logconfig();
        if (config) {
          EXPECT_EQ(config->level(), ORVLogLevelInfo);
        }
        auto text = options->options();
        if (text) {
          EXPECT_EQ(text->front(), '{');
        }
      }
    });
  }
  // The writer is joined first, as its end is what releases the readers.
  writer.join();
  for (auto& reader : readers) reader.join();
  // The loop's last index is 1999, so that token must remain.
  EXPECT_EQ(context->naloToken(), prefix + "1999");
}

}  // namespace
