// The rules every main queue follows: one main thread, tasks that run there
// one after another in the order queued, from whichever thread queued them.
#include "tests/support/ORVMainQueueContract.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST_P(ORVMainQueueContractTest, OnlyTheMainThreadIsMainAndEveryTaskRunsThere) {
  const std::thread::id main = std::this_thread::get_id();
  EXPECT_TRUE(queue().isMainThread());
  std::atomic<bool> otherIsMain{true};
  std::mutex mutex;
  std::vector<std::thread::id> ranOn;
  std::vector<bool> ranAsMain;
  auto task = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ranOn.push_back(std::this_thread::get_id());
    ranAsMain.push_back(queue().isMainThread());
  };
  std::thread other([&] {
    otherIsMain = queue().isMainThread();
    queue().async(task);
  });
  other.join();
  queue().async(task);
  ASSERT_TRUE(runUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return ranOn.size() == 2;
  }));
  EXPECT_FALSE(otherIsMain);
  EXPECT_EQ(ranOn, (std::vector<std::thread::id>{main, main}));
  EXPECT_EQ(ranAsMain, (std::vector<bool>{true, true}));
}

TEST_P(ORVMainQueueContractTest, TasksFromEveryThreadRunOnceInSubmissionOrder) {
  std::mutex mutex;
  std::vector<int> submitted, ran;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        int id = t * 1000 + i;
        std::lock_guard<std::mutex> lock(mutex);  // submission order is the order under the lock
        submitted.push_back(id);
        queue().async([&ran, id] { ran.push_back(id); });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  bool last = false;
  queue().async([&] { last = true; });
  ASSERT_TRUE(runUntil([&] { return last; }));
  EXPECT_EQ(ran, submitted);
}

TEST_P(ORVMainQueueContractTest, ATaskQueuedOnTheMainThreadRunsLaterAfterThoseBeforeIt) {
  std::vector<std::string> ran;
  queue().async([&] {
    ran.push_back("first");
    queue().async([&] { ran.push_back("queued by first"); });
    ran.push_back("first returns");
  });
  queue().async([&] { ran.push_back("second"); });
  EXPECT_TRUE(ran.empty()) << "async ran its task before it returned";
  ASSERT_TRUE(runUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "first returns", "second", "queued by first"}));
}
