// Nothing lost: log lines queued before a normal exit reach the file, a
// process killed mid-write leaves only whole lines, and a full or read-only
// disk never crashes the logger nor costs the current log. The disks are
// small tmpfs mounts the test makes; without the right to mount, those cases
// are skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "logging/ORVLogLine.h"
#include "orvane/ORVLogger.h"
#include "tests/support/ORVTestFolder.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every line of `text`; fails the test for a line that is not a whole entry.
std::vector<std::string> wholeLines(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the file ends inside a line";
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::optional<ORVLogEntry> entry = ORVLogLine::parse(line);
    EXPECT_EQ(entry ? entry->level : "not an entry", "INFO") << line.substr(0, 80);
    // A torn entry that the next one was appended to still starts and ends
    // like an entry: it shows as a second entry inside the line.
    EXPECT_EQ(line.find("ORVLogger(", 1), std::string::npos) << line.substr(0, 80);
    lines.push_back(line);
  }
  return lines;
}

class ORVNothingLostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-lost");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
    orvtest::removeTestFolder(dir_);
  }
  // A tmpfs of `kib` KiB at dir_/disk, or false when mounting is not allowed.
  bool mountSmallDisk(int kib) {
    mount_ = dir_ + "/disk";
    std::filesystem::create_directories(mount_);
    std::string options = "size=" + std::to_string(kib) + "k";
    mounted_ = mount("tmpfs", mount_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }
  static void configure(const std::string& path, int64_t kib = 1 << 20) {
    ORVLogger::sharedLogger().configWith(std::make_shared<ORVLogConfig>(path, kib, ORVLogLevelInfo));
  }
  static void logLine(int i, size_t padding = 0) {
    ORVLogger::sharedLogger().print("ORVNothingLostTest", ORVLogLevelInfo, "logLine", i,
                                    "line " + std::to_string(i) + " " + std::string(padding, 'p'));
  }

  std::string dir_;
  std::string mount_;
  bool mounted_ = false;
};

TEST_F(ORVNothingLostTest, LinesQueuedBeforeANormalExitReachTheFile) {
  constexpr int kLines = 20000;
  const std::string path = dir_ + "/exit.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(3);
    configure(path);
    for (int i = 0; i < kLines; ++i) logLine(i);
    std::exit(0);  // no waiting here: the exit drains the write queue
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> lines = wholeLines(readAll(path));
  ASSERT_EQ(lines.size(), size_t{kLines});
  for (int i = 0; i < kLines; i += 997)
    EXPECT_NE(lines[i].find("(line " + std::to_string(i) + " "), std::string::npos);
}

TEST_F(ORVNothingLostTest, AProcessKilledMidWriteLeavesOnlyWholeLines) {
  const std::string path = dir_ + "/kill.log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(3);
    configure(path);
    for (int i = 0;; ++i) logLine(i, static_cast<size_t>(i % 5 == 0 ? 20000 : i % 300));
  }
  struct stat info {};
  for (int tries = 0; tries < 2000 && (::stat(path.c_str(), &info) != 0 || info.st_size < (4 << 20));
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  // The kernel may stop a long write() where the kill lands: the next time
  // the log is opened, a torn last entry is cut back and logging goes on
  // after the last whole line.
  configure(path);
  logLine(-1);
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  std::vector<std::string> lines = wholeLines(readAll(path));
  ASSERT_GT(lines.size(), 100u);
  EXPECT_NE(lines.back().find("(line -1 "), std::string::npos);
}

// The cut itself, on tails a kill can leave: whatever the kernel copied of
// the last entry goes, the whole lines before it stay, and a tail that is not
// one of our entries is kept, ended so that the next entry has a line of its own.
TEST_F(ORVNothingLostTest, ATornLastEntryIsCutBackWhenTheLogIsNextOpened) {
  const std::string whole =
      "ORVLogger(INFO) 2026-01-01 00:00:00:000 C: f (Line 1) (a)\n"
      "ORVLogger(INFO) 2026-01-01 00:00:00:001 C: f (Line 2) (b)\n";
  const std::string torn = "ORVLogger(INFO) 2026-01-01 00:00:00:002 C: f (Line 3) (";
  struct Case {
    const char* name;
    std::string before;  // the file as the killed process left it
    std::string kept;    // what must remain of it, in front of the next entry
  };
  const Case cases[] = {
      {"a torn entry after whole lines", whole + torn + "torn", whole},
      {"a torn entry longer than a read block", whole + torn + std::string(20000, 'p'), whole},
      {"a torn entry with no line before it", torn + std::string(9000, 'p'), ""},
      {"a log that ends with a whole line", whole, whole},
      {"a torn entry cut just after its timestamp", whole + torn.substr(0, 40), whole},
      // A kill in the first bytes of the entry's write.
      {"a torn entry cut inside its timestamp", whole + torn.substr(0, 25), whole},
      {"a torn entry cut inside its level", whole + torn.substr(0, 12), whole},
      {"a torn entry of one byte", whole + "O", whole},
      {"a tail that is not one of our entries", whole + "written by someone else",
       whole + "written by someone else\n"},
      // The log may be someone else's file reached through a link: only our own entry is cut.
      {"a tail that only looks like ours", whole + "ORVLogger(INFO) is what this line is about",
       whole + "ORVLogger(INFO) is what this line is about\n"},
      {"a tail with a timestamp of another form", whole + "ORVLogger(INFO) 2026-01-01T00:00:00Z not ours",
       whole + "ORVLogger(INFO) 2026-01-01T00:00:00Z not ours\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/torn" + std::to_string(n++) + ".log";
    std::ofstream(path, std::ios::binary) << c.before;
    configure(path);
    logLine(-1);
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    const std::string after = readAll(path);
    ASSERT_EQ(after.substr(0, c.kept.size()), c.kept);
    const std::string next = after.substr(c.kept.size());
    // Only whole lines follow what is kept, the new entry on a line of its own.
    EXPECT_TRUE(c.kept.empty() || c.kept.back() == '\n');
    std::vector<std::string> lines = wholeLines(next);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(next.rfind("ORVLogger(INFO) ", 0), 0u) << next.substr(0, 80);
    EXPECT_NE(lines.back().find("(line -1 "), std::string::npos);
    EXPECT_EQ(after.find("(Line 3)"), std::string::npos) << "the torn entry is gone";
  }
}

TEST_F(ORVNothingLostTest, AFullDiskDropsLinesButKeepsTheWholeLinesWrittenBefore) {
  if (!mountSmallDisk(64)) GTEST_SKIP() << "mounting a small disk is not allowed here";
  const std::string path = mount_ + "/full.log";
  configure(path);
  for (int i = 0; i < 3000; ++i) logLine(i, 40);  // far more than 64 KiB
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  std::vector<std::string> lines = wholeLines(readAll(path));
  ASSERT_GT(lines.size(), 100u);
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_NE(lines[i].find("(line " + std::to_string(i) + " "), std::string::npos)
        << "line " << i << " lost";
  }
  // Once space returns, logging goes on in the same file.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  logLine(99999);
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  EXPECT_NE(readAll(path).find("(line 99999 "), std::string::npos);
}

TEST_F(ORVNothingLostTest, RotationInAReadOnlyFolderFailsAndKeepsTheCurrentLog) {
  if (!mountSmallDisk(256)) GTEST_SKIP() << "mounting a small disk is not allowed here";
  const std::string path = mount_ + "/app.log";
  const std::string rotated = mount_ + "/app_1.log";
  std::ofstream(rotated) << "older rotated log\n";
  std::ofstream(path) << std::string(3000, 'c') << "\n";  // over a 1 KiB limit
  const std::string before = readAll(path);
  ASSERT_EQ(mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);

  EXPECT_EQ(ORVLogger::sharedLogger().configWith(std::make_shared<ORVLogConfig>(path, 1, ORVLogLevelInfo)),
            -1);
  logLine(1);
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  EXPECT_EQ(readAll(path), before) << "the current log is neither lost nor damaged";
  EXPECT_EQ(readAll(rotated), "older rotated log\n");

  // Writable again, the next configuration rotates over the older twin.
  ASSERT_EQ(mount("tmpfs", mount_.c_str(), "tmpfs", MS_REMOUNT, nullptr), 0);
  EXPECT_EQ(ORVLogger::sharedLogger().configWith(std::make_shared<ORVLogConfig>(path, 1, ORVLogLevelInfo)),
            0);
  EXPECT_EQ(readAll(rotated), before);
}

}  // namespace
