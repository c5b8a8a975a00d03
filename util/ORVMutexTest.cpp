// Tests of the annotated mutex: who holds it through a scoped lock that lets
// go early, and the condition variable's waits, seen from another thread.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "util/ORVMutex.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Whether another thread finds `mutex` taken.
bool heldElsewhere(orv::Mutex& mutex) {
  return std::async(std::launch::async,
                    [&mutex] {
                      if (!mutex.try_lock()) return true;
                      mutex.unlock();
                      return false;
                    })
      .get();
}

struct Shared {
  orv::Mutex mutex;
  orv::CondVar changed;
  bool ready ORV_GUARDED_BY(mutex) = false;
};

TEST(ORVMutexTest, ScopedLockHoldsUntilItEndsAndLetsGoOnceWhenUnlockedEarly) {
  orv::Mutex mutex;
  {
    orv::MutexLock lock(&mutex);
    EXPECT_TRUE(heldElsewhere(mutex));
    lock.unlock();
    EXPECT_FALSE(heldElsewhere(mutex));
    lock.lock();
    EXPECT_TRUE(heldElsewhere(mutex));
  }
  EXPECT_FALSE(heldElsewhere(mutex));
  {
    orv::MutexLock lock(&mutex);
    lock.unlock();
  }  // the lock ends without releasing a mutex it no longer holds
  EXPECT_FALSE(heldElsewhere(mutex));
  orv::MutexLock again(&mutex);
  EXPECT_TRUE(heldElsewhere(mutex));
}

TEST(ORVMutexTest, WaitLetsTheMutexGoAndHoldsItAgainOnWaking) {
  Shared shared;
  orv::MutexLock lock(&shared.mutex);
  // The setter can take the mutex only while the wait has let it go.
  std::thread setter([&shared] {
    orv::MutexLock inSetter(&shared.mutex);
    shared.ready = true;
    shared.changed.notifyAll();
  });
  while (!shared.ready) shared.changed.wait(shared.mutex);
  EXPECT_TRUE(heldElsewhere(shared.mutex));
  lock.unlock();
  setter.join();
}

TEST(ORVMutexTest, WaitUntilAnswersWhetherItWasWokenBeforeTheDeadline) {
  Shared shared;
  orv::MutexLock lock(&shared.mutex);
  std::thread setter([&shared] {
    orv::MutexLock inSetter(&shared.mutex);
    shared.ready = true;
    shared.changed.notifyOne();
  });
  const auto far = steady_clock::now() + std::chrono::seconds(30);
  while (!shared.ready) ASSERT_TRUE(shared.changed.waitUntil(shared.mutex, far));
  EXPECT_LT(steady_clock::now(), far);
  lock.unlock();
  setter.join();

  lock.lock();
  EXPECT_FALSE(shared.changed.waitUntil(shared.mutex, steady_clock::now() - milliseconds(1)));
  EXPECT_TRUE(heldElsewhere(shared.mutex));
  // Nobody wakes it: it answers false once the deadline has passed (a
  // spurious wake-up answers true and waits again).
  const auto deadline = steady_clock::now() + milliseconds(20);
  while (shared.changed.waitUntil(shared.mutex, deadline)) {
  }
  EXPECT_GE(steady_clock::now(), deadline);
  EXPECT_TRUE(heldElsewhere(shared.mutex));
}

}  // namespace
