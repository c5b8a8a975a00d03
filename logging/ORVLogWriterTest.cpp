// The writer's lines from many threads: each thread's lines wait in a buffer
// of its own until the write queue merges them, so these tests hold the queue
// back while threads log and end, and read the file back for every line once,
// in the order of the calls; lines of every size, the large ones handed over
// in their own buffers; the pending bound across threads; and
// reconfiguration while threads log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "logging/ORVLogLine.h"
#include "logging/ORVLogWriter.h"
#include "tests/support/ORVLoggerTestSupport.h"

namespace {

using ::testing::internal::CaptureStdout;

// One line read back: the thread that logged it, its place among that
// thread's lines, and its place in the one order of the lines logged under
// the shared turn (-1 for a line logged freely).
struct Logged {
  int thread;
  int index;
  long turn;
};

class ORVLogWriterTest : public ORVLoggerTestBase {
 protected:
  // A fresh logger writing to `name` at INFO, with room for all the lines.
  void startLogger(const std::string& name) {
    logger_ = std::make_unique<ORVLogger>();
    logger_->setFormatter(std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, "en_US", "UTC"));
    ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path(name), 64 * 1024, ORVLogLevelInfo)), 0);
  }

  // Holds the write queue back until the returned promise is set.
  std::promise<void> holdWriteQueue() {
    std::promise<void> release;
    logger_->writeQueue()->async([gate = release.get_future().share()] { gate.wait(); });
    return release;
  }

  // The padding after line `index`'s number, when the lines are of mixed
  // sizes: some lines are short, some are handed over in their own buffer,
  // some so large that they are written on their own.
  std::string padding(int index) const {
    if (!mixedSizes_) return "";
    if (index % 7 == 3) return std::string(ORVLogWriter::kTakenLineBytes + 1000, 'p');
    if (index % 11 == 5) return std::string(ORVLogWriter::kWrittenAloneBytes + 6000, 'q');
    return "";
  }

  // Thread `thread` logs `count` lines. Every third one is logged holding
  // `turn_`, numbered by `nextTurn_`: those calls have one order across all
  // threads, and the file must show them in it. The others are logged freely.
  void logLines(int thread, int count) {
    for (int i = 0; i < count; ++i) {
      char message[64];
      if (i % 3 == 0) {
        std::lock_guard<std::mutex> lock(turn_);
        std::snprintf(message, sizeof message, "t%d i%d c%ld ", thread, i, nextTurn_++);
        info(message + padding(i));
      } else {
        std::snprintf(message, sizeof message, "t%d i%d c-1 ", thread, i);
        info(message + padding(i));
      }
    }
  }

  // Runs `waves` waves of `perWave` threads at once, thread t of a wave
  // logging a number of lines of its own (some end early while others go
  // on), each wave after the last has ended; `afterWave(w)` runs between.
  // Answers how many lines each thread logged.
  std::vector<int> logInWaves(int waves, int perWave, const std::function<void(int)>& afterWave = nullptr) {
    std::vector<int> counts;
    for (int w = 0; w < waves; ++w) {
      std::vector<std::thread> threads;
      for (int t = 0; t < perWave; ++t) {
        const int thread = static_cast<int>(counts.size());
        counts.push_back(1 + (thread * 37) % 90);
        threads.emplace_back([this, thread, count = counts.back()] { logLines(thread, count); });
      }
      for (auto& thread : threads) thread.join();
      if (afterWave) afterWave(w);
    }
    return counts;
  }

  // The lines of `file`; fails the test at a line that is not one of logLines()'s.
  std::vector<Logged> readBack(const std::string& file) const {
    std::vector<Logged> lines;
    std::istringstream text(read(file));
    for (std::string line; std::getline(text, line);) {
      std::optional<ORVLogEntry> entry = ORVLogLine::parse(line);
      Logged logged{};
      int length = 0;
      EXPECT_TRUE(entry && std::sscanf(entry->message.c_str(), "t%d i%d c%ld %n", &logged.thread,
                                       &logged.index, &logged.turn, &length) == 3)
          << line.substr(0, 200);
      if (entry) {
        EXPECT_EQ(entry->message.substr(static_cast<size_t>(length)), padding(logged.index)) << "whole line";
      }
      lines.push_back(logged);
    }
    return lines;
  }

  // Expects each thread's lines in the order it logged them and the lines
  // logged under the turn in the turn's order.
  static void expectCallOrder(const std::vector<Logged>& lines) {
    std::map<int, int> last;  // thread -> the index of its line before
    long lastTurn = -1;
    for (const Logged& line : lines) {
      auto [at, added] = last.emplace(line.thread, line.index);
      if (!added) {
        ASSERT_GT(line.index, at->second) << "thread " << line.thread;
        at->second = line.index;
      }
      if (line.turn >= 0) {
        ASSERT_GT(line.turn, lastTurn) << "thread " << line.thread << " line " << line.index;
        lastTurn = line.turn;
      }
    }
  }

  // Expects `lines` to hold every line that the threads logged exactly once.
  static void expectEveryLineOnce(const std::vector<Logged>& lines, const std::vector<int>& counts) {
    std::vector<std::vector<int>> seen(counts.size());
    for (size_t t = 0; t < counts.size(); ++t) seen[t].assign(static_cast<size_t>(counts[t]), 0);
    for (const Logged& line : lines) {
      ASSERT_TRUE(line.thread >= 0 && static_cast<size_t>(line.thread) < counts.size() && line.index >= 0 &&
                  line.index < counts[static_cast<size_t>(line.thread)])
          << "thread " << line.thread << " line " << line.index;
      ++seen[static_cast<size_t>(line.thread)][static_cast<size_t>(line.index)];
    }
    for (size_t t = 0; t < counts.size(); ++t) {
      for (size_t i = 0; i < seen[t].size(); ++i) EXPECT_EQ(seen[t][i], 1) << "thread " << t << " line " << i;
    }
  }

  std::mutex turn_;
  long nextTurn_ = 0;
  bool mixedSizes_ = false;
};

TEST_F(ORVLogWriterTest, TheFileHoldsEveryLineOfManyThreadsOnceInCallOrderAsThreadsComeAndGo) {
  struct Case {
    const char* what;
    int releaseAfterWave;  // the queue takes the lines while later waves log (-1: after the last)
    bool destroyAtOnce;    // the logger is destroyed as soon as the queue may go on
    bool mixedSizes;       // lines of every size (the first wave stays below the pending bound)
  } cases[] = {
      {"the queue goes on while later threads log", 2, false, false},
      {"the queue goes on after every thread has ended, the logger is destroyed at once", -1, true, false},
      {"lines of every size, the queue goes on while later threads log", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = std::string(c.destroyAtOnce ? "shutdown"
                                         : c.mixedSizes  ? "sizes"
                                                         : "midway") +
                             ".log";
    mixedSizes_ = c.mixedSizes;
    startLogger(name);
    CaptureStdout();
    std::promise<void> release = holdWriteQueue();
    // Threads log and end while nothing is taken: their lines outlive them.
    const std::vector<int> counts = logInWaves(6, 8, [&](int wave) {
      if (wave == c.releaseAfterWave) release.set_value();
    });
    if (c.releaseAfterWave < 0) release.set_value();
    if (c.destroyAtOnce) {
      logger_.reset();  // runs what is queued
      ::testing::internal::GetCapturedStdout();
    } else {
      capturedConsole();
    }
    const std::vector<Logged> lines = readBack(path(name));
    expectCallOrder(lines);
    expectEveryLineOnce(lines, counts);
  }
}

// Lines on both sides of the sizes at which the writer takes a line's buffer
// and writes it alone, in an order that puts each kind after each: the
// console and the file get every line whole, in call order, as they are
// written for a line of any size.
TEST_F(ORVLogWriterTest, LinesOfEverySizeReachTheConsoleAndTheFileWholeInCallOrder) {
  // A line is its message and about 60 bytes of head and tail.
  constexpr size_t kTaken = ORVLogWriter::kTakenLineBytes;
  constexpr size_t kAlone = ORVLogWriter::kWrittenAloneBytes;
  const size_t sizes[] = {1,
                          kTaken - 200,
                          kAlone + 10,
                          kTaken - 50,
                          kTaken,
                          3,
                          kAlone - 70,
                          kTaken + 40,
                          kAlone,
                          200 << 10,
                          ORVLogger::kMaxMessageBytes + 5,
                          kTaken + 1,
                          12,
                          kAlone - 62,
                          kAlone - 61,
                          kTaken - 61};
  struct Case {
    const char* what;
    bool holdQueue;  // every line is pending when the queue takes them
  } cases[] = {{"the queue takes each line as it comes", false}, {"the queue takes them all at once", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.holdQueue ? "held.log" : "running.log";
    startLogger(name);
    platform_->setSecondsSince1970(1699967109.007);
    CaptureStdout();
    std::optional<std::promise<void>> release;
    if (c.holdQueue) release = holdWriteQueue();
    std::string console;
    std::string file;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      // Distinct text, with characters to escape throughout (a tab grows to two bytes).
      std::string message = "line " + std::to_string(i) + ":";
      for (size_t k = 0; message.size() < sizes[i]; ++k)
        message += k % 4099 == 4098 ? '\t' : static_cast<char>('a' + k % 26);
      message.resize(sizes[i]);
      info(message);
      std::string line;
      ORVLogLine::append(line, ORVLogLevelInfo, "2023-11-14 01:05:09:007", "Test", "run", 7, message);
      console += line + "\n\n";
      file += line + "\n";
    }
    if (release) release->set_value();
    EXPECT_TRUE(capturedConsole() == console) << "the console's text differs";
    EXPECT_TRUE(read(path(name)) == file) << "the file's text differs";
  }
}

TEST_F(ORVLogWriterTest, CallersOfEveryThreadWaitWhileTooMuchIsPendingAndNothingIsLost) {
  startLogger("bound.log");
  const std::string message(16 * 1024, 'm');
  constexpr int kThreads = 8;
  const int perThread = static_cast<int>(3 * ORVLogger::kMaxPendingBytes / message.size() / kThreads);
  std::atomic<int> handedOver{0};
  CaptureStdout();
  std::promise<void> release = holdWriteQueue();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < perThread; ++i) {
        info(message + " t" + std::to_string(t) + " i" + std::to_string(i));
        ++handedOver;
      }
    });
  }
  // Wait until the callers stop getting through (or all of them did, which the bound forbids).
  for (int last = -1; handedOver.load() != last && handedOver.load() < kThreads * perThread;) {
    last = handedOver.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Each thread may find room at the same moment and add one line past the bound.
  const size_t lineBytes = message.size() + 100;
  EXPECT_LE(static_cast<size_t>(handedOver.load()) * message.size(),
            ORVLogger::kMaxPendingBytes + kThreads * lineBytes);
  EXPECT_LT(handedOver.load(), kThreads * perThread);
  release.set_value();
  for (auto& thread : threads) thread.join();
  capturedConsole();

  std::map<int, int> next;
  int count = 0;
  std::istringstream text(read(path("bound.log")));
  for (std::string line; std::getline(text, line); ++count) {
    std::optional<ORVLogEntry> entry = ORVLogLine::parse(line);
    int t = -1;
    int i = -1;
    ASSERT_TRUE(entry && entry->message.compare(0, message.size(), message) == 0 &&
                std::sscanf(entry->message.c_str() + message.size(), " t%d i%d", &t, &i) == 2)
        << line.substr(0, 200);
    ASSERT_EQ(i, next[t]++) << "thread " << t;
  }
  EXPECT_EQ(count, kThreads * perThread);
}

// While threads log and end, the host moves the log between two files and
// replaces the write queue: every line lands once, and each file holds its
// lines in call order.
TEST_F(ORVLogWriterTest, ReconfigurationWhileThreadsLogWritesEveryLineOnceInCallOrder) {
  startLogger("a.log");
  auto config = logger_->logConfig();
  std::atomic<bool> done{false};
  CaptureStdout();
  std::thread host([&] {
    for (int round = 0; !done; ++round) {
      config->setFilePath(path(round % 2 ? "b.log" : "a.log"));
      logger_->configWith(config);
      if (round % 3 == 0)
        logger_->setWriteQueue(std::make_shared<ORVSerialQueue>(ORVLogger::kWriteQueueLabel));
      std::this_thread::yield();
    }
  });
  const std::vector<int> counts = logInWaves(4, 8);
  done = true;
  host.join();
  capturedConsole();

  std::vector<Logged> all;
  for (const char* name : {"a.log", "b.log"}) {
    SCOPED_TRACE(name);
    const std::vector<Logged> lines = readBack(path(name));
    expectCallOrder(lines);
    all.insert(all.end(), lines.begin(), lines.end());
  }
  expectEveryLineOnce(all, counts);
}

}  // namespace
