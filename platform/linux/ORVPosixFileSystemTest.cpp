// The POSIX file facet: what each operation does to real files, and what it
// answers when the file, its folder or its kind is not what the caller hoped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/linux/ORVPosixFileSystem.h"
#include "tests/support/ORVTestFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs the POSIX file facet against real files in a test folder that SetUp() obtains and
// TearDown() removes. The helpers put() and read() use standard streams instead of the facet, so
// file contents are checked independently of the code under test. Most tests walk through one
// operation and its failures. Refusals of openPrivateFile() come from a table: each case plants
// something at a path, opens it in both access modes and compares the exact refusal text.
class ORVPosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-files");
    // With an empty dir_, path("a.log") would become "/a.log", at the root of the file system. A
    // fatal failure here keeps the test body from running.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { orvtest::removeTestFolder(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static void put(const std::string& file, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when put() returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ORVFileSystem& files_ = ORVPosixFileSystem::shared();
  std::string dir_;
};

TEST_F(ORVPosixFileSystemTest, CreatesAPrivateEmptyFileAndLeavesAnExistingOneAlone) {
  // The process's umask would be taken off the mode given to open(). With 0 the file shows exactly
  // the mode createFile() asked for. The old value is put back before the first assertion, which
  // could leave the test early.
  const mode_t previous = ::umask(0);
  const bool created = files_.createFile(path("new.log"));
  ::umask(previous);
  ASSERT_TRUE(created);
  EXPECT_EQ(fs::status(path("new.log")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(files_.fileSize(path("new.log")), 0);

  put(path("old.log"), "kept");
  EXPECT_TRUE(files_.createFile(path("old.log")));
  EXPECT_EQ(read(path("old.log")), "kept");

  // The parent folder is missing, so open() fails with ENOENT, not EEXIST, and createFile()
  // answers false.
  EXPECT_FALSE(files_.createFile(path("missing-folder/x.log")));
  EXPECT_FALSE(fs::exists(path("missing-folder")));
}

TEST_F(ORVPosixFileSystemTest, AnswersExistenceAndSizeOfWhatIsThere) {
  put(path("five.log"), "12345");
  fs::create_directories(path("folder"));
  EXPECT_TRUE(files_.exists(path("five.log")));
  EXPECT_TRUE(files_.exists(path("folder")));
  EXPECT_FALSE(files_.exists(path("none.log")));
  EXPECT_EQ(files_.fileSize(path("five.log")), 5);
  // A missing file gives no value at all, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(files_.fileSize(path("none.log")), std::nullopt);
}

TEST_F(ORVPosixFileSystemTest, RenameReplacesTheTargetAndFailsForAMissingSource) {
  put(path("a.log"), "new");
  put(path("a_1.log"), "old");
  EXPECT_TRUE(files_.rename(path("a.log"), path("a_1.log")));
  EXPECT_FALSE(files_.exists(path("a.log")));
  EXPECT_EQ(read(path("a_1.log")), "new");
  EXPECT_FALSE(files_.rename(path("a.log"), path("b.log")));
  EXPECT_FALSE(files_.exists(path("b.log")));
}

TEST_F(ORVPosixFileSystemTest, OpensOnlyExistingFilesWithoutTruncatingThem) {
  EXPECT_EQ(files_.open(path("none.log"), ORVFileSystem::Access::kWrite), nullptr);
  EXPECT_FALSE(files_.exists(path("none.log")));
  fs::create_directories(path("folder"));
  EXPECT_EQ(files_.open(path("folder"), ORVFileSystem::Access::kWrite), nullptr);

  put(path("f.log"), "line one\n");
  std::unique_ptr<ORVFile> file = files_.open(path("f.log"), ORVFileSystem::Access::kWrite);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(read(path("f.log")), "line one\n");
  // Moves the offset past the first line's 9 bytes, so the next write appends. Another 9 bytes
  // make 18, and cutting at 9 leaves just the first line again.
  EXPECT_EQ(file->seekToEnd(), 9);
  EXPECT_TRUE(file->write("line two\n"));
  EXPECT_EQ(file->regularFileSize(), 18);
  EXPECT_TRUE(file->truncateAt(9));
  EXPECT_TRUE(file->synchronize());
  // A negative size is turned down before ftruncate() is called.
  EXPECT_FALSE(file->truncateAt(-1));
  file.reset();  // closes it
  EXPECT_EQ(read(path("f.log")), "line one\n");
}

TEST_F(ORVPosixFileSystemTest, ReadsAtAnOffsetOnlyWhenOpenedForReading) {
  put(path("f.log"), "0123456789");
  char bytes[8] = {};
  std::unique_ptr<ORVFile> writeOnly = files_.open(path("f.log"), ORVFileSystem::Access::kWrite);
  ASSERT_NE(writeOnly, nullptr);
  // pread() fails on a descriptor opened with O_WRONLY.
  EXPECT_EQ(writeOnly->readAt(0, bytes, sizeof bytes), -1);

  std::unique_ptr<ORVFile> file = files_.open(path("f.log"), ORVFileSystem::Access::kReadWrite);
  ASSERT_NE(file, nullptr);
  // Ten bytes minus offset 6 leaves four, fewer than the eight asked for: a short count is a
  // result, not an error. At offset 10, the end, the count is 0.
  EXPECT_EQ(file->readAt(6, bytes, sizeof bytes), 4);
  EXPECT_EQ(std::string(bytes, 4), "6789");
  EXPECT_EQ(file->readAt(10, bytes, sizeof bytes), 0);
  EXPECT_EQ(file->readAt(-1, bytes, sizeof bytes), -1);
  // Reading leaves the write position where it was: at the start.
  EXPECT_TRUE(file->write("ab"));
  EXPECT_EQ(read(path("f.log")), "ab23456789");
}

// A private file is only this user's own regular file, checked on the opened
// descriptor; nothing else at the path is followed, waited on or changed.
TEST_F(ORVPosixFileSystemTest, OpensAPrivateFileOnlyWhenItIsThisUsersOwn) {
  // One thing that may be found at a path: `what` labels it in failure traces, `plant` makes it,
  // and `refusal` is the exact text expected.
  struct Case {
    const char* what;
    std::function<void(const std::string& at)> plant;
    const char* refusal;  // nullptr: opened
    bool needsRoot = false;
  } cases[] = {
      {"a file of mode 0600", [](const std::string& at) { put(at, "x"); }, nullptr},
      {"a file others may read",
       [](const std::string& at) {
         put(at, "x");
         ::chmod(at.c_str(), 0644);
       },
       nullptr},
      {"a file others may write",
       [](const std::string& at) {
         put(at, "x");
         ::chmod(at.c_str(), 0606);
       },
       "group or others may write it"},
      {"a file the group may write",
       [](const std::string& at) {
         put(at, "x");
         ::chmod(at.c_str(), 0660);
       },
       "group or others may write it"},
      {"a symbolic link to a file",
       [](const std::string& at) {
         // The target sits beside the link under a fixed suffix, so the check at the end of the
         // loop can find it and see whether its "x" is still there.
         put(at + ".target", "x");
         ::chmod((at + ".target").c_str(), 0600);
         fs::create_symlink(at + ".target", at);
       },
       "it is a symbolic link"},
      {"a symbolic link to nothing", [](const std::string& at) { fs::create_symlink(at + ".target", at); },
       "it is a symbolic link"},
      {"a hard link",
       [](const std::string& at) {
         put(at + ".target", "x");
         // Two names now share one inode, so its link count is 2 and the last check refuses it.
         fs::create_hard_link(at + ".target", at);
       },
       "it has another name (a hard link)"},
      {"a FIFO no one reads", [](const std::string& at) { ::mkfifo(at.c_str(), 0600); },
       "it is not a regular file"},
      {"a folder", [](const std::string& at) { fs::create_directories(at); }, "it is not a regular file"},
      {"nothing", [](const std::string&) {}, "it cannot be opened: No such file or directory"},
      {"a file of another user",
       [](const std::string& at) {
         put(at, "x");
         ::chown(at.c_str(), 4242, 4242);
       },
       "it belongs to another user", true},
  };
  // Files made by put() get mode 0600 this way (0666 without 0077). Under a umask such as 0002
  // they would be 0664, and the group-write check would refuse cases meant to succeed or to fail
  // for another reason. chmod() ignores the umask, so cases that set a mode get exactly that mode.
  const mode_t previous = ::umask(0077);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a file away
    // The two modes can reach a refusal by different ways. A FIFO without a reader fails to open
    // write-only with ENXIO, but Linux opens it read-write, and then the fstat() check refuses it.
    for (auto access : {ORVFileSystem::Access::kWrite, ORVFileSystem::Access::kReadWrite}) {
      SCOPED_TRACE(std::string(c.what) +
                   (access == ORVFileSystem::Access::kWrite ? ", write" : ", read-write"));
      // Each case and mode gets its own path, such as p3w and p3rw, so nothing planted earlier is
      // in the way.
      const std::string at =
          path("p" + std::to_string(i) + (access == ORVFileSystem::Access::kWrite ? "w" : "rw"));
      c.plant(at);
      std::string refusal;
      std::unique_ptr<ORVFile> file = files_.openPrivateFile(at, access, refusal);
      if (!c.refusal) {
        ASSERT_NE(file, nullptr) << refusal;
        // The offset starts at 0, so "y" overwrites the single planted "x" instead of following
        // it.
        EXPECT_TRUE(file->write("y"));
        file.reset();
        EXPECT_EQ(read(at), "y");
      } else {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(refusal, c.refusal);
        // Passes when there is no target. For the link to nothing it also catches a target made by
        // accident: that file would be empty, which differs from "x".
        EXPECT_FALSE(fs::exists(at + ".target") && read(at + ".target") != "x") << "the target is untouched";
      }
    }
  }
  ::umask(previous);
}

// A link that leads nowhere exists, and making a file at its path leaves it a
// link and makes nothing where it points.
TEST_F(ORVPosixFileSystemTest, MakingAFileNeverFollowsALink) {
  fs::create_symlink(path("elsewhere.log"), path("link.log"));
  EXPECT_TRUE(files_.exists(path("link.log")));
  EXPECT_TRUE(files_.createFile(path("link.log")));  // something is there: left alone
  EXPECT_TRUE(fs::is_symlink(path("link.log")));
  EXPECT_FALSE(fs::exists(path("elsewhere.log")));
  ASSERT_EQ(::mkfifo(path("fifo.log").c_str(), 0600), 0);
  EXPECT_TRUE(files_.createFile(path("fifo.log")));  // answers at once, the FIFO as it was
  EXPECT_EQ(fs::status(path("fifo.log")).type(), fs::file_type::fifo);
}

TEST_F(ORVPosixFileSystemTest, ADeviceHasNoRegularSizeAndAFullOneRefusesWrites) {
  // On Linux this device opens normally but fails each write with ENOSPC, which gives a write
  // error without filling a disk.
  std::unique_ptr<ORVFile> full = files_.open("/dev/full", ORVFileSystem::Access::kWrite);
  ASSERT_NE(full, nullptr);
  // fstat() succeeds here; the answer is -1 because a character device is not a regular file.
  EXPECT_EQ(full->regularFileSize(), -1);
  EXPECT_FALSE(full->write("x"));
}

}  // namespace
