// The log file sink: creation, appending, the size check and rotation at
// configuration, handle replacement, and the failures configWith reports.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/ORVLoggerTestSupport.h"

namespace {

namespace fs = std::filesystem;

class ORVLogFileTest : public ORVLoggerTestBase {
 protected:
  ORVInteger configure(const std::string& name, ORVInteger sizeInKB = 1024) {
    return logger_->configWith(std::make_shared<ORVLogConfig>(path(name), sizeInKB, ORVLogLevelInfo));
  }
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(ORVLogFileTest, CreatesAMissingFileAndWritesTheFirstLineAtItsStart) {
  ASSERT_EQ(configure("new.log"), 0);
  ASSERT_TRUE(fs::exists(path("new.log")));
  EXPECT_EQ(fs::file_size(path("new.log")), 0u);
  info("first");
  drain();
  EXPECT_EQ(read(path("new.log")).rfind("ORVLogger(INFO) ", 0), 0u);
  EXPECT_TRUE(contains(read(path("new.log")), "(first)\n"));
  EXPECT_EQ(platform_->systemLogLines(), std::vector<std::string>{"filePath:" + path("new.log")});
}

TEST_F(ORVLogFileTest, AppendsAfterExistingContentWithoutTruncating) {
  write(path("old.log"), "an earlier run\n");
  ASSERT_EQ(configure("old.log"), 0);
  info("next");
  drain();
  std::string text = read(path("old.log"));
  EXPECT_EQ(text.rfind("an earlier run\nORVLogger(INFO) ", 0), 0u) << text;
  EXPECT_TRUE(contains(text, "(next)\n"));
}

TEST_F(ORVLogFileTest, RotatesAtConfigurationOnlyWhenTheFileIsOverItsLimit) {
  struct Case {
    const char* what;
    ORVInteger sizeInKB;
    size_t bytes;
    bool rotated;
  } cases[] = {
      {"exactly at the limit", 1, 1024, false},
      {"one byte over", 1, 1025, true},
      {"limit 0, empty file", 0, 0, false},
      {"limit 0, one byte", 0, 1, true},
      {"well under", 4, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path("g.log"));
    fs::remove(path("g_1.log"));
    const std::string old(c.bytes, 'x');
    write(path("g.log"), old);
    ASSERT_EQ(configure("g.log", c.sizeInKB), 0);
    if (c.rotated) {
      EXPECT_EQ(read(path("g_1.log")), old);
      EXPECT_EQ(fs::file_size(path("g.log")), 0u);
    } else {
      EXPECT_FALSE(fs::exists(path("g_1.log")));
      EXPECT_EQ(read(path("g.log")), old);
    }
  }
}

TEST_F(ORVLogFileTest, RotatedNameAddsUnderscoreOneBeforeTheExtension) {
  struct Case {
    const char* name;
    const char* rotated;
  } cases[] = {
      {"OrvaneGame.log", "OrvaneGame_1.log"},
      {"app.debug.log", "app.debug_1.log"},
      {"applog", "applog_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(path(c.name), "12345");
    ASSERT_EQ(configure(c.name, 0), 0);
    EXPECT_EQ(read(path(c.rotated)), "12345");
    EXPECT_EQ(fs::file_size(path(c.name)), 0u);
  }
}

TEST_F(ORVLogFileTest, AnExistingRotatedFileIsReplacedByTheNextRotation) {
  write(path("g_1.log"), "stale rotation\n");
  write(path("g.log"), "oversize");
  ASSERT_EQ(configure("g.log", 0), 0);
  EXPECT_EQ(read(path("g_1.log")), "oversize");
  info("after");
  drain();
  EXPECT_TRUE(contains(read(path("g.log")), "(after)"));
  // And again: rotation keeps working once the rotated file exists.
  write(path("g.log"), "oversize again");
  ASSERT_EQ(configure("g.log", 0), 0);
  EXPECT_EQ(read(path("g_1.log")), "oversize again");
}

// A log that is written to for long must not fill the disk: before an append
// passes the limit the file is rotated as at configuration, so the disk holds
// the file and one rotated copy, each within the limit, of whole lines.
TEST_F(ORVLogFileTest, FileIsRotatedBeforeAnAppendWouldPassItsLimit) {
  ASSERT_EQ(configure("g.log", 1), 0);
  for (int i = 0; i < 40; ++i) info(std::to_string(i) + ":" + std::string(100, 'y'));
  drain();
  for (const char* name : {"g.log", "g_1.log"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(path(name)));
    EXPECT_LE(fs::file_size(path(name)), 1024u);
    const std::string text = read(path(name));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "only whole lines";
    EXPECT_EQ(text.rfind("ORVLogger(INFO) ", 0), 0u);
  }
  EXPECT_TRUE(contains(read(path("g.log")), "(39:")) << "the newest line is in the file";
  EXPECT_FALSE(fs::exists(path("g_2.log")));
  // A line longer than the limit starts a file of its own.
  info(std::string(3000, 'z'));
  drain();
  const std::string alone = read(path("g.log"));
  EXPECT_EQ(std::count(alone.begin(), alone.end(), '\n'), 1);
  EXPECT_TRUE(contains(alone, std::string(3000, 'z')));
  info("after the long line");
  drain();
  EXPECT_TRUE(contains(read(path("g_1.log")), std::string(3000, 'z')));
  EXPECT_TRUE(contains(read(path("g.log")), "(after the long line)"));
}

// A missing folder (a user without ~/Documents) fails the file, says so on
// the console, and the level still governs what the console shows.
TEST_F(ORVLogFileTest, MissingFolderFailsSaysSoAndItsLevelGovernsTheConsole) {
  auto config = std::make_shared<ORVLogConfig>(path("no/such/folder/g.log"), 1024, ORVLogLevelError);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(logger_->configWith(config), -1);
  EXPECT_EQ(logger_->logConfig(), config);
  EXPECT_EQ(logger_->handle(), nullptr);
  info("dropped at INFO");
  logger_->print("Test", ORVLogLevelError, "run", 1, "shown at ERROR");
  std::string out = capturedConsole();
  EXPECT_TRUE(contains(out, "the log file " + path("no/such/folder/g.log") + " is not used: its folder " +
                                path("no/such/folder") + " does not exist; lines go to the console only"))
      << out;
  EXPECT_FALSE(contains(out, "dropped at INFO"));
  EXPECT_TRUE(contains(out, "shown at ERROR"));
  EXPECT_EQ(platform_->systemLogLines().back(), "filePath:" + path("no/such/folder/g.log"));
}

TEST_F(ORVLogFileTest, FailedConfigurationKeepsTheEarlierHandleWriting) {
  ASSERT_EQ(configure("first.log"), 0);
  // The rotated path is a folder that holds a file: the move fails.
  write(path("second.log"), "oversize");
  fs::create_directories(path("second_1.log/occupied"));
  EXPECT_EQ(configure("second.log", 0), -1);
  EXPECT_EQ(read(path("second.log")), "oversize");  // the oversize file remains
  info("still here");
  drain();
  EXPECT_TRUE(contains(read(path("first.log")), "(still here)"));
}

TEST_F(ORVLogFileTest, SecondConfigurationClosesTheFirstHandleAndTakesTheLines) {
  ASSERT_EQ(configure("one.log"), 0);
  info("to one");
  drain();  // an append still queued at the swap would go to the new file
  auto first = logger_->handle();
  ASSERT_EQ(configure("two.log"), 0);
  EXPECT_FALSE(first->isOpen());
  info("to two");
  drain();
  EXPECT_TRUE(contains(read(path("one.log")), "(to one)"));
  EXPECT_FALSE(contains(read(path("one.log")), "(to two)"));
  EXPECT_TRUE(contains(read(path("two.log")), "(to two)"));
  EXPECT_EQ(platform_->systemLogLines().size(), 2u);
}

// What a local user may plant at the log path is never written into, nor
// waited on, nor changed: the configuration answers -1 with one line saying
// why, the earlier file gets no more lines, and the console goes on.
TEST_F(ORVLogFileTest, APathThatIsNotThisUsersPrivateFileIsRefusedAndLeftAsItIs) {
  // Ends like a torn entry of ours, which the repair would otherwise cut.
  const std::string foreign =
      "someone's line\nORVLogger(INFO) 2023-11-14 01:05:09:007 Test: run (Line 7) (torn";
  struct Case {
    const char* what;
    std::function<void(const std::string& at)> plant;
    const char* why;
    bool needsRoot = false;
  } cases[] = {
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "not a regular file"},
      {"a symbolic link to a file",
       [&](const std::string& at) {
         write(at + ".target", foreign);
         fs::create_symlink(at + ".target", at);
       },
       "a symbolic link"},
      {"a symbolic link to nothing", [](const std::string& at) { fs::create_symlink(at + ".target", at); },
       "a symbolic link"},
      {"a file others may write",
       [&](const std::string& at) {
         write(at, foreign);
         fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
       },
       "group or others may write it"},
      {"a file the group may write",
       [&](const std::string& at) {
         write(at, foreign);
         fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
       },
       "group or others may write it"},
      {"a hard link to another file",
       [&](const std::string& at) {
         write(at + ".target", foreign);
         fs::create_hard_link(at + ".target", at);
       },
       "another name"},
      {"a folder", [](const std::string& at) { fs::create_directories(at); }, "not a regular file"},
      {"a file of another user",
       [&](const std::string& at) {
         write(at, foreign);
         ASSERT_EQ(::chown(at.c_str(), 4242, 4242), 0);
       },
       "another user", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file away
    const std::string at = path("planted" + std::to_string(i) + ".log");
    c.plant(at);
    const auto before = fs::symlink_status(at);
    const std::string content = fs::is_regular_file(at) ? read(at) : "";
    const std::string target = fs::exists(fs::symlink_status(at + ".target")) ? read(at + ".target") : "";

    ASSERT_EQ(configure("earlier.log"), 0);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(configure(fs::path(at).filename().string()), -1);
    EXPECT_EQ(logger_->handle(), nullptr);
    info(std::string("after ") + c.what);
    const std::string console = capturedConsole();
    EXPECT_TRUE(contains(console, "ORVLogger(ERROR) ")) << console;
    EXPECT_TRUE(contains(console, "the log file " + at + " is not used: ")) << console;
    EXPECT_TRUE(contains(console, c.why)) << console;
    EXPECT_TRUE(contains(console, std::string("(after ") + c.what + ")"));
    EXPECT_FALSE(contains(read(path("earlier.log")), std::string("(after ") + c.what + ")"));

    const auto now = fs::symlink_status(at);
    EXPECT_EQ(now.type(), before.type());
    EXPECT_EQ(now.permissions(), before.permissions());
    if (fs::is_regular_file(now)) {
      EXPECT_EQ(read(at), content);
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(at + ".target")) ? read(at + ".target") : "", target);
  }
}

// A folder planted at the rotated file's path makes every rotation fail: the
// file then keeps its limit (lines that would pass it are left out, said
// once), and rotation resumes by itself once the folder is gone.
TEST_F(ORVLogFileTest, AFailingRotationKeepsTheLimitAndResumesWhenItCan) {
  ASSERT_EQ(configure("g.log", 1), 0);
  fs::create_directories(path("g_1.log/occupied"));
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 60; ++i) info("blocked " + std::to_string(i) + ":" + std::string(100, 'y'));
  drain();
  EXPECT_LE(fs::file_size(path("g.log")), 1024u);
  EXPECT_TRUE(fs::is_directory(path("g_1.log")));
  std::string console = capturedConsole();
  const std::string failing = "the log file " + path("g.log") + " cannot be rotated (" + path("g_1.log");
  const size_t first = console.find(failing);
  EXPECT_NE(first, std::string::npos) << console;
  EXPECT_EQ(console.find(failing, first + 1), std::string::npos) << "said once";
  EXPECT_TRUE(contains(console, "(blocked 59:")) << "the console shows every line";

  fs::remove_all(path("g_1.log"));
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 20; ++i) info("resumed " + std::to_string(i) + ":" + std::string(100, 'y'));
  drain();
  console = capturedConsole();
  EXPECT_TRUE(contains(console, "the log file " + path("g.log") + " is rotated again; ")) << console;
  for (const char* name : {"g.log", "g_1.log"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::is_regular_file(path(name)));
    EXPECT_LE(fs::file_size(path(name)), 1024u);
  }
  // The notice that follows it may have started a new file.
  EXPECT_TRUE(contains(read(path("g_1.log")) + read(path("g.log")), "(resumed 19:"))
      << "the newest line is kept";
}

TEST_F(ORVLogFileTest, FailedWriteDropsThatLineAndTheSinkKeepsWorking) {
  auto full = ORVFileHandle::openForWriting("/dev/full");
  ASSERT_NE(full, nullptr);
  logger_->setHandle(full);
  ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path("g.log"))), 0);
  logger_->setHandle(full);  // every write now fails with no space left
  info("lost");
  drain();
  ASSERT_EQ(configure("g.log"), 0);
  info("kept");
  drain();
  std::string text = read(path("g.log"));
  EXPECT_FALSE(contains(text, "(lost)"));
  EXPECT_TRUE(contains(text, "(kept)"));
}

// Lines that pile up while the write queue is busy are appended together. When
// that write fails part-way (here at a file size limit), the lines that fit
// are kept whole and only the lines that cannot be written are dropped.
TEST_F(ORVLogFileTest, AFailingCoalescedWriteKeepsTheWholeLinesThatFit) {
  platform_->setSecondsSince1970(1699967109.007);
  ASSERT_EQ(configure("g.log"), 0);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  logger_->writeQueue()->async([gate] { gate.wait(); });  // holds the appends back
  std::vector<std::string> lines;
  for (int i = 10; i < 30; ++i) {
    info("line " + std::to_string(i));
    lines.push_back("ORVLogger(INFO) 2023-11-14 01:05:09:007 Test: run (Line 7) (line " + std::to_string(i) +
                    ")\n");
  }
  const size_t lineSize = lines[0].size();

  // Room for five lines and half of the sixth; beyond it writes fail instead of raising SIGXFSZ.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  limited.rlim_cur = static_cast<rlim_t>(5 * lineSize + lineSize / 2);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  release.set_value();
  drain();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  std::signal(SIGXFSZ, previousHandler);

  std::string expected;
  for (int i = 0; i < 5; ++i) expected += lines[i];
  EXPECT_EQ(read(path("g.log")), expected);
  info("after the limit");
  drain();
  EXPECT_EQ(read(path("g.log")),
            expected + "ORVLogger(INFO) 2023-11-14 01:05:09:007 Test: run (Line 7) (after the limit)\n");
}

TEST_F(ORVLogFileTest, ACallerWaitsWhileTheWriteQueueIsBehindAndNothingIsLost) {
  ASSERT_EQ(configure("g.log", 64 * 1024), 0);  // room for all of it in one file
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  logger_->writeQueue()->async([gate] { gate.wait(); });  // the queue falls behind
  const std::string message(4000, 'm');
  const int total = static_cast<int>(3 * ORVLogger::kMaxPendingBytes / message.size());
  std::atomic<int> handedOver{0};
  ::testing::internal::CaptureStdout();
  std::thread caller([&] {
    for (int i = 0; i < total; ++i) {
      info(message);
      ++handedOver;
    }
  });
  // Held back for good while nothing is taken: it cannot hand over all three times the limit.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(handedOver.load(), total);
  release.set_value();
  caller.join();
  auto entries = [&](const std::string& text) {
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(message) != std::string::npos;
    return count;
  };
  EXPECT_EQ(entries(capturedConsole()), total);
  EXPECT_EQ(entries(read(path("g.log"))), total);
}

}  // namespace
