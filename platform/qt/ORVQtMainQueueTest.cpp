// The main queue rules, run against the Qt main queue: the test's thread makes
// the QCoreApplication, so it is the main thread. Then what Qt's loop adds:
// loops that a task runs itself, and tasks queued before the application.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/ORVQtMainQueue.h"
#include "tests/support/ORVMainQueueContract.h"

namespace {

// The process's application, made on the test's thread before the cases
// run; dropped and made again by the case that queues before one exists.
std::unique_ptr<QCoreApplication>& application() {
  static std::unique_ptr<QCoreApplication> app;
  return app;
}

void ensureApplication() {
  static int argc = 1;
  static char name[] = "qt_main_queue_tests";
  static char* argv[] = {name, nullptr};
  if (!application()) application() = std::make_unique<QCoreApplication>(argc, argv);
}

// Qt's own globals go before static destructors run: the application goes first.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ensureApplication(); }
  void TearDown() override { application().reset(); }
};
const ::testing::Environment* const applicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

bool runQtUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(60 * 1000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

ORVMainQueueBackend qtMainQueueBackend() {
  return {"Qt", []() -> ORVMainQueue& { return ORVQtMainQueue::shared(); }, runQtUntil};
}

INSTANTIATE_TEST_SUITE_P(Qt, ORVMainQueueContractTest, ::testing::Values(qtMainQueueBackend()),
                         mainQueueBackendName);

TEST(ORVQtMainQueueTest, ATaskThatRunsALoopIsNotOvertakenByTheTasksAfterIt) {
  ORVQtMainQueue& queue = ORVQtMainQueue::shared();
  std::vector<std::string> ran;
  queue.async([&] {
    ran.push_back("first");
    // Queued while the batch runs, so its wake-up reaches the loop below.
    queue.async([&] { ran.push_back("queued by first"); });
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop, [&] { loop.quit(); }, Qt::QueuedConnection);
    loop.exec();
    ran.push_back("first's loop ends");
  });
  queue.async([&] { ran.push_back("second"); });
  ASSERT_TRUE(runQtUntil([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "first's loop ends", "second", "queued by first"}));
}

TEST(ORVQtMainQueueTest, TasksQueuedWithoutAnApplicationRunOnceOneRuns) {
  application().reset();
  ORVQtMainQueue& queue = ORVQtMainQueue::shared();
  EXPECT_FALSE(queue.isMainThread()) << "no thread is main without an application";
  std::vector<int> ran;
  queue.async([&] { ran.push_back(1); });
  std::thread other([&] { queue.async([&] { ran.push_back(2); }); });
  other.join();
  ensureApplication();
  EXPECT_TRUE(queue.isMainThread());
  ASSERT_TRUE(runQtUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(ORVQtMainQueueTest, RunOnMainRunsAtOnceOnlyOnTheMainThread) {
  ORVQtMainQueue& queue = ORVQtMainQueue::shared();
  std::vector<std::string> ran;
  queue.runOnMain([&] { ran.push_back("main, at once"); });
  EXPECT_EQ(ran, (std::vector<std::string>{"main, at once"}));
  std::thread other([&] { queue.runOnMain([&] { ran.push_back("from another thread, on main"); }); });
  other.join();
  EXPECT_EQ(ran.size(), 1u) << "a task from another thread ran before the loop did";
  ASSERT_TRUE(runQtUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran.back(), "from another thread, on main");
}

}  // namespace
