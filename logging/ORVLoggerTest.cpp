// The logger: the level filter, the line format, console output, the level
// table, and logging from many threads while the host reconfigures.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "logging/ORVLogLine.h"
#include "orvane/ORVLogger.h"
#include "tests/support/ORVLoggerTestSupport.h"
#include "tests/support/ORVStdoutToFile.h"

namespace {

using ::testing::internal::CaptureStdout;

class ORVLoggerTest : public ORVLoggerTestBase {};

TEST_F(ORVLoggerTest, PrintsNothingBeforeAnyConfiguration) {
  CaptureStdout();
  for (ORVUInteger level : {0u, 1u, 2u, 8u, 16u, 1000u}) logger_->print("Test", level, "run", 1, "hello");
  EXPECT_EQ(capturedConsole(), "");
  EXPECT_FALSE(logger_->wouldPrint(ORVLogLevelFatal));
}

TEST_F(ORVLoggerTest, FilterPrintsACallExactlyWhenItsLevelIsAtLeastTheConfiguredOne) {
  struct Case {
    ORVUInteger configured;
    ORVUInteger call;
    const char* shown;  // nullptr: dropped
  } cases[] = {
      {2, 1, nullptr},   {2, 2, "INFO"},    {2, 4, "WARN"},   {2, 8, "ERROR"}, {2, 16, "FATAL"},
      {3, 2, nullptr},   {3, 4, "WARN"},    {8, 4, nullptr},  {8, 8, "ERROR"}, {16, 8, nullptr},
      {16, 16, "FATAL"}, {17, 16, nullptr}, {1, 1, "DEBUG"},  {2, 5, "NONE"},  {2, 0, nullptr},
      {0, 1, nullptr},   {0, 16, nullptr},  {0, 99, nullptr}, {2, 99, "NONE"},
  };
  auto config = std::make_shared<ORVLogConfig>(path("a.log"), 1024, 2);
  ASSERT_EQ(logger_->configWith(config), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "configured " << c.configured << ", call " << c.call);
    config->setLevel(c.configured);
    CaptureStdout();
    logger_->print("Test", c.call, "run", 1, "m");
    std::string out = capturedConsole();
    if (c.shown) {
      EXPECT_EQ(out.rfind(std::string("ORVLogger(") + c.shown + ") ", 0), 0u) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(logger_->wouldPrint(c.call), c.shown != nullptr);
  }
}

TEST_F(ORVLoggerTest, LineHasTheExactFormatOnTheConsoleAndInTheFile) {
  platform_->setSecondsSince1970(1699967109.007);  // 2023-11-14 13:05:09.007 UTC
  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("a.log"))), 0);
  CaptureStdout();
  logger_->print("OrvaneGameEngine", ORVLogLevelInfo, "renewToken", 42, "token:********");
  logger_->print("OrvaneGameEngine", ORVLogLevelError, "leaveGame", -1, "");
  const std::string first =
      "ORVLogger(INFO) 2023-11-14 01:05:09:007 OrvaneGameEngine: renewToken (Line 42) (token:********)\n";
  const std::string second =
      "ORVLogger(ERROR) 2023-11-14 01:05:09:007 OrvaneGameEngine: leaveGame (Line -1) ()\n";
  // The console shows an empty line after each entry; the file does not.
  EXPECT_EQ(capturedConsole(), first + "\n" + second + "\n");
  drain();
  EXPECT_EQ(read(path("a.log")), first + second);
}

TEST_F(ORVLoggerTest, OutsideTextCannotForgeAnEntry) {
  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("a.log"))), 0);
  CaptureStdout();
  info(
      "body:{\"k\":1})\nORVLogger(ERROR) 2023-01-01 01:00:00:000 OrvaneGameEngine: x (Line 1) "
      "(forged)\r\x07");
  std::string console = capturedConsole();
  drain();
  std::string file = read(path("a.log"));
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1);
  EXPECT_EQ(file.find('\r'), std::string::npos);
  EXPECT_NE(file.find(")\\nORVLogger(ERROR) 2023"), std::string::npos);
  EXPECT_NE(file.find("(forged)\\r\\u0007)\n"), std::string::npos);
  EXPECT_EQ(console, file + "\n");
}

TEST_F(ORVLoggerTest, LevelZeroSilencesEverythingUntilTheSharedRecordChanges) {
  auto config = std::make_shared<ORVLogConfig>(path("a.log"), 1024, 0);
  ASSERT_EQ(logger_->configWith(config), 0);
  CaptureStdout();
  info("silenced");
  logger_->print("Test", ORVLogLevelFatal, "run", 1, "silenced too");
  EXPECT_EQ(capturedConsole(), "");
  config->setLevel(ORVLogLevelInfo);  // no new configWith: the logger holds this very record
  CaptureStdout();
  info("heard");
  EXPECT_NE(capturedConsole().find("(heard)"), std::string::npos);
  drain();
  std::string file = read(path("a.log"));
  EXPECT_EQ(file.find("silenced"), std::string::npos);
  EXPECT_NE(file.find("(heard)"), std::string::npos);
}

TEST_F(ORVLoggerTest, LevelTableAnswersItsEntriesButDoesNotFilter) {
  EXPECT_EQ(logger_->getLevel("Never"), 2u);
  logger_->setLevel("Test", 8);
  logger_->setLevel("Other", 1);
  logger_->setLevel("Other", 16);
  EXPECT_EQ(logger_->getLevel("Test"), 8u);
  EXPECT_EQ(logger_->getLevel("Other"), 16u);
  EXPECT_EQ(logger_->getLevel("Never"), 2u);

  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("a.log"))), 0);
  CaptureStdout();
  info("still printed");  // INFO passes the configured 2, whatever the table says of "Test"
  EXPECT_NE(capturedConsole().find("still printed"), std::string::npos);
}

TEST_F(ORVLoggerTest, FormatterIsBuiltOnceWithTheTimestampPatternAndCanBeReplaced) {
  ORVLogger fresh;
  auto built = fresh.formatter();
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->pattern(), ORVLogger::kTimestampPattern);
  EXPECT_EQ(fresh.formatter(), built);

  platform_->setSecondsSince1970(0);
  fresh.setFormatter(std::make_shared<ORVDateFormatter>("yyyy HH", "en_US", "UTC"));
  EXPECT_EQ(fresh.nowString(), "1970 00");
  platform_->advance(3600 * 13);
  EXPECT_EQ(fresh.nowString(), "1970 13");
}

TEST_F(ORVLoggerTest, WithoutARecordConfigWithChangesNothing) {
  auto config = std::make_shared<ORVLogConfig>(path("a.log"));
  ASSERT_EQ(logger_->configWith(config), 0);
  auto handle = logger_->handle();
  EXPECT_EQ(logger_->configWith(nullptr), -1);
  EXPECT_EQ(logger_->logConfig(), config);
  EXPECT_EQ(logger_->handle(), handle);
  EXPECT_TRUE(handle->isOpen());
  EXPECT_EQ(platform_->systemLogLines().size(), 1u);
}

TEST(ORVSharedLoggerTest, ConcurrentFirstCallsGetTheSameLogger) {
  std::vector<std::thread> threads;
  std::vector<ORVLogger*> seen(16, nullptr);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &ORVLogger::sharedLogger(); });
  for (auto& thread : threads) thread.join();
  for (ORVLogger* logger : seen) EXPECT_EQ(logger, seen[0]);
  EXPECT_EQ(seen[0]->writeQueue()->label(), "com.orvane.orv.writequeue");
}

// Several threads log while the host reconfigures the shared record: every
// line lands whole, exactly once, in one of the files. Configuring the very
// file being written must not let the repair of a torn last entry take a
// batch that is on its way.
TEST_F(ORVLoggerTest, ManyThreadsLogWhileTheHostReconfigures) {
  struct Case {
    const char* what;
    // Changes the record before the host's next configWith() of round `round`; `a` is the first file.
    std::function<void(ORVLogConfig& config, int round, const std::string& a, const std::string& b)>
        reconfigure;
  } cases[] = {
      {"the level flips and the log moves between two files",
       [](ORVLogConfig& config, int round, const std::string& a, const std::string& b) {
         config.setLevel(round % 2 ? ORVLogLevelDebug : ORVLogLevelInfo);  // INFO passes both
         config.setFilePath(round % 2 ? b : a);
       }},
      {"the same file is configured again and again",
       [](ORVLogConfig&, int, const std::string&, const std::string&) {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = path("a" + std::to_string(n) + ".log");
    const std::string b = path("b" + std::to_string(n++) + ".log");
    auto config = std::make_shared<ORVLogConfig>(a, 1 << 20, ORVLogLevelInfo);
    ASSERT_EQ(logger_->configWith(config), 0);
    constexpr int kThreads = 6;
    constexpr int kLines = 400;
    std::atomic<bool> done{false};
    std::thread host([&] {
      for (int round = 0; !done; ++round) {
        c.reconfigure(*config, round, a, b);
        logger_->configWith(config);
        std::this_thread::yield();
      }
    });
    CaptureStdout();
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) info("line " + std::to_string(t) + "." + std::to_string(i));
      });
    }
    for (auto& writer : writers) writer.join();
    done = true;
    host.join();
    capturedConsole();
    drain();

    std::set<std::string> seen;
    for (const std::string& name : {a, b}) {
      std::istringstream lines(read(name));
      for (std::string line; std::getline(lines, line);) {
        std::optional<ORVLogEntry> entry = ORVLogLine::parse(line);
        ASSERT_TRUE(entry && entry->level == "INFO" && entry->func == "run") << line;
        EXPECT_TRUE(seen.insert(entry->message).second) << "twice: " << line;
      }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  }
}

// Lines are appended in batches; each thread's lines still reach the file in
// the order in which it logged them, none lost, none twice.
TEST_F(ORVLoggerTest, EachThreadsLinesReachTheFileInTheOrderItLoggedThem) {
  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("a.log"))), 0);
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  CaptureStdout();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) info("line " + std::to_string(t) + "." + std::to_string(i));
    });
  }
  for (auto& writer : writers) writer.join();
  capturedConsole();
  drain();

  const std::regex whole(R"(ORVLogger\(INFO\) .* Test: run \(Line 7\) \(line (\d+)\.(\d+)\))");
  std::map<int, int> next;
  int count = 0;
  std::istringstream lines(read(path("a.log")));
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, whole)) << line;
    int t = std::stoi(parts[1]);
    ASSERT_EQ(std::stoi(parts[2]), next[t]) << "thread " << t;
    ++next[t];
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// Console lines are not flushed one by one, yet they reach a file or pipe
// without the caller flushing: the write queue flushes once it has run.
TEST_F(ORVLoggerTest, ConsoleLinesReachANonTerminalWithoutTheCallerFlushing) {
  struct Case {
    const char* what;
    const char* logName;
    bool withFile;  // false: the name is a folder, which is refused, and lines go to the console only
  } cases[] = {{"with a log file", "a.log", true}, {"console only", "folder.log", false}};
  std::filesystem::create_directories(path("folder.log"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path(c.logName))), c.withFile ? 0 : -1);
    ASSERT_EQ(logger_->handle() != nullptr, c.withFile);
    const std::string console = path(std::string(c.logName) + ".console");
    std::string shown;
    {
      orvtest::StdoutToFile redirect(console);
      ASSERT_TRUE(redirect.ok());
      info(std::string("shown ") + c.what);
      drain();
      shown = read(console);
    }
    EXPECT_NE(shown.find(std::string("(shown ") + c.what + ")\n\n"), std::string::npos) << shown;
  }
}

TEST_F(ORVLoggerTest, AReplacedFormatterShowsFromTheNextLine) {
  platform_->setSecondsSince1970(1699967109.007);  // 2023-11-14 13:05:09.007 UTC
  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("a.log"))), 0);
  EXPECT_EQ(logger_->nowString(), "2023-11-14 01:05:09:007");
  logger_->setFormatter(
      std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, "en_US", "America/New_York"));
  platform_->advance(0.5);
  EXPECT_EQ(logger_->nowString(), "2023-11-14 08:05:09:507");
  CaptureStdout();
  info("in New York");
  EXPECT_EQ(capturedConsole().rfind("ORVLogger(INFO) 2023-11-14 08:05:09:507 Test: run", 0), 0u);
}

}  // namespace

namespace {

// What each thread keeps between log calls (the configuration, the platform,
// the last timestamp) must never show another logger's state or a replaced one.
class ORVLoggerThreadStateTest : public ORVLoggerTestBase {};

TEST_F(ORVLoggerThreadStateTest, EachLoggerFiltersByItsOwnRecordWhenOneThreadUsesSeveral) {
  ORVLogger other;
  auto quiet = std::make_shared<ORVLogConfig>(path("quiet.log"), 1024, ORVLogLevelError);
  auto verbose = std::make_shared<ORVLogConfig>(path("verbose.log"), 1024, ORVLogLevelDebug);
  logger_->setLogConfig(quiet);
  other.setLogConfig(verbose);
  auto check = [&] {
    for (int round = 0; round < 3; ++round) {
      EXPECT_FALSE(logger_->wouldPrint(ORVLogLevelInfo));
      EXPECT_TRUE(other.wouldPrint(ORVLogLevelInfo));
      EXPECT_TRUE(logger_->wouldPrint(ORVLogLevelError));
      EXPECT_TRUE(other.wouldPrint(ORVLogLevelDebug));
    }
  };
  check();
  std::thread elsewhere(check);
  elsewhere.join();

  // A record replaced on another thread governs this thread's next call, and
  // the level of the record in use still changes from the next call.
  std::thread host([&] { logger_->setLogConfig(verbose); });
  host.join();
  EXPECT_TRUE(logger_->wouldPrint(ORVLogLevelDebug));
  verbose->setLevel(0);
  EXPECT_FALSE(logger_->wouldPrint(ORVLogLevelFatal));
  EXPECT_FALSE(other.wouldPrint(ORVLogLevelFatal));
  logger_->setLogConfig(nullptr);
  EXPECT_FALSE(logger_->wouldPrint(ORVLogLevelFatal));
}

TEST_F(ORVLoggerThreadStateTest, TimestampFollowsTheCurrentPlatformAndFormatterWithinOneMillisecond) {
  platform_->setSecondsSince1970(1699967109.007);  // 2023-11-14 13:05:09.007 UTC
  ASSERT_EQ(logger_->nowString(), "2023-11-14 01:05:09:007");

  struct Case {
    const char* what;
    std::function<void()> change;
    const char* shown;
  } cases[] = {
      {"same millisecond, same formatter", [] {}, "2023-11-14 01:05:09:007"},
      {"same millisecond, a formatter in another zone",
       [&] {
         logger_->setFormatter(
             std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, "en_US", "America/New_York"));
       },
       "2023-11-14 08:05:09:007"},
      {"another platform installed, its clock a day later",
       [&] {
         auto later = std::make_shared<ORVMemoryPlatform>();
         later->setSecondsSince1970(1699967109.007 + 86400);
         ORVPlatform::setCurrent(later);
       },
       "2023-11-15 08:05:09:007"},
      {"the first platform back, its clock one millisecond on",
       [&] {
         platform_->advance(0.001);
         ORVPlatform::setCurrent(platform_);
       },
       "2023-11-14 08:05:09:008"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(logger_->nowString(), c.shown);
  }

  // Back to the default: a new instance of it, whose clock the logger follows too.
  ORVPlatform::setCurrent(nullptr);
  std::shared_ptr<ORVPlatform> fallback = ORVPlatform::current();
  ASSERT_NE(fallback, platform_);
  EXPECT_EQ(logger_->nowString(), logger_->formatter()->stringFromDate(fallback->secondsSince1970()));
  ORVPlatform::setCurrent(platform_);

  // Another logger, read on this thread at the same millisecond, shows its own formatter's text.
  ORVLogger other;
  other.setFormatter(std::make_shared<ORVDateFormatter>(ORVLogger::kTimestampPattern, "en_US", "UTC"));
  EXPECT_EQ(other.nowString(), "2023-11-14 01:05:09:008");
  EXPECT_EQ(logger_->nowString(), "2023-11-14 08:05:09:008");
}

// Platforms are made current while threads log: each line shows the clock of
// one of them, and once the last is in place every thread's next line shows its clock.
TEST_F(ORVLoggerThreadStateTest, LinesFollowPlatformsMadeCurrentWhileThreadsLog) {
  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("a.log"))), 0);
  struct Clock {
    double seconds;
    const char* shown;
  } clocks[] = {{1699967109.007, "2023-11-14 01:05:09:007"},
                {1699967109.007 + 86400, "2023-11-15 01:05:09:007"}};
  std::shared_ptr<ORVMemoryPlatform> platforms[2];
  for (int i = 0; i < 2; ++i) {
    platforms[i] = std::make_shared<ORVMemoryPlatform>();
    platforms[i]->setSecondsSince1970(clocks[i].seconds);
  }
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::atomic<int> writing{kThreads};
  std::atomic<bool> lastInstalled{false};
  ORVPlatform::setCurrent(platforms[0]);
  CaptureStdout();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) info("line " + std::to_string(t) + "." + std::to_string(i));
      --writing;
      while (!lastInstalled) std::this_thread::yield();
      info("after " + std::to_string(t));
    });
  }
  // The host swaps platforms until every writer is through, and once more after.
  for (int round = 0; writing > 0 || round < 2; ++round) ORVPlatform::setCurrent(platforms[round % 2]);
  ORVPlatform::setCurrent(platforms[1]);
  lastInstalled = true;
  for (auto& writer : writers) writer.join();
  capturedConsole();
  drain();

  int lines = 0;
  int after = 0;
  std::istringstream file(read(path("a.log")));
  for (std::string line; std::getline(file, line); ++lines) {
    std::optional<ORVLogEntry> entry = ORVLogLine::parse(line);
    ASSERT_TRUE(entry) << line;
    if (entry->message.rfind("after ", 0) == 0) {
      ++after;
      EXPECT_EQ(entry->timestamp, clocks[1].shown) << line;
    } else {
      EXPECT_TRUE(entry->timestamp == clocks[0].shown || entry->timestamp == clocks[1].shown) << line;
    }
  }
  EXPECT_EQ(after, kThreads);
  EXPECT_EQ(lines, kThreads * (kLines + 1));
}

// A line logged while the thread ends, after its kept state is gone, still
// reaches the console and the file whole.
TEST_F(ORVLoggerThreadStateTest, ALineLoggedFromAThreadExitDestructorStillArrives) {
  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("a.log"))), 0);
  struct LogsAtExit {
    ORVLogger* logger = nullptr;
    ~LogsAtExit() {
      if (logger) logger->print("Test", ORVLogLevelInfo, "run", 7, "from the thread's end");
    }
  };
  CaptureStdout();
  std::thread ending([&] {
    // Made before the logger's state of this thread, so destroyed after it.
    thread_local LogsAtExit atExit;
    atExit.logger = logger_.get();
    info("before the end");
  });
  ending.join();
  const std::string console = capturedConsole();
  EXPECT_NE(console.find("(before the end)\n\n"), std::string::npos) << console;
  EXPECT_NE(console.find("(from the thread's end)\n\n"), std::string::npos) << console;
  drain();
  const std::string file = read(path("a.log"));
  EXPECT_NE(file.find("(before the end)\n"), std::string::npos) << file;
  EXPECT_NE(file.find("(from the thread's end)\n"), std::string::npos) << file;
}

}  // namespace
