// The serial queue: one task at a time, in queued order, nothing dropped.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <map>
#include <vector>

#include "orvane/ORVSerialQueue.h"

namespace {

TEST(ORVSerialQueueTest, RunsTasksOneAtATimeInQueuedOrder) {
  ORVSerialQueue queue("com.orvane.orv.writequeue");
  EXPECT_EQ(queue.label(), "com.orvane.orv.writequeue");
  std::vector<std::pair<int, int>> ran;  // touched only by the queue's tasks
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < 1000; ++i) {
        queue.async([&, p, i] {
          if (inside.fetch_add(1) != 0) overlapped = true;
          ran.emplace_back(p, i);
          inside.fetch_sub(1);
        });
      }
    });
  }
  for (auto& producer : producers) producer.join();
  queue.waitUntilIdle();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(ran.size(), 4000u);
  std::map<int, int> next;  // each producer's tasks ran in the order it queued them
  for (auto [p, i] : ran) {
    EXPECT_EQ(i, next[p]) << "producer " << p;
    next[p] = i + 1;
  }
}

TEST(ORVSerialQueueTest, DestructionRunsWhatIsStillQueued) {
  std::atomic<int> ran{0};
  {
    ORVSerialQueue queue("test");
    queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    for (int i = 0; i < 100; ++i) queue.async([&] { ran++; });
  }
  EXPECT_EQ(ran, 100);
}

// A task may hold the last reference to its own queue: the queue then goes
// on the worker, which still runs what was queued after that task.
TEST(ORVSerialQueueTest, AQueueReleasedByItsOwnTaskRunsTheRestAndEnds) {
  std::promise<void> allRan;
  std::atomic<int> after{0};
  {
    auto queue = std::make_shared<ORVSerialQueue>("test");
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    queue->async([started] { started.wait(); });  // holds the rest back until the owner has let go
    queue->async([held = queue]() mutable { held.reset(); });  // the last reference goes here
    for (int i = 0; i < 10; ++i) queue->async([&] { ++after; });
    queue->async([&] { allRan.set_value(); });
    queue.reset();
    go.set_value();
  }
  EXPECT_EQ(allRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(after.load(), 10);
}

// The worker is named as the backend names threads: by the label's last 15
// characters, which is all a Linux thread name holds.
TEST(ORVSerialQueueTest, TheWorkerThreadCarriesTheEndOfTheLabel) {
  struct Case {
    const char* label;
    const char* name;
  } cases[] = {{"com.orvane.orv.writequeue", ".orv.writequeue"}, {"short", "short"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ORVSerialQueue queue(c.label);
    char name[16] = {};
    queue.async([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    queue.waitUntilIdle();
    EXPECT_STREQ(name, c.name);
  }
}

TEST(ORVSerialQueueTest, TasksRunOnTheQueuesOwnThread) {
  ORVSerialQueue queue("test");
  EXPECT_FALSE(queue.isCurrent());
  std::atomic<bool> current{false};
  queue.async([&] { current = queue.isCurrent(); });
  queue.waitUntilIdle();
  EXPECT_TRUE(current);
}

}  // namespace
