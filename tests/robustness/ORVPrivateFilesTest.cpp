// Places another user could have prepared for the file keychain: a folder or
// a file others can write, a link in place of the folder, and a link planted
// at a lock file. The store refuses the first ones (what they hold may have
// been planted, what is put there could be read by others), and the install
// id stays the same across launches in spite of the last one.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "identity/ORVUUIDHelper.h"
#include "tests/support/ORVKeychainTestSupport.h"

namespace {

namespace fs = std::filesystem;

ORVKeychainQuery itemQuery(const std::string& value = "") {
  ORVKeychainQuery query;
  query.itemClass = ORVKeychainItemClass::GenericPassword;
  query.service = "svc";
  query.account = "key";
  if (!value.empty()) query.valueData = std::vector<uint8_t>(value.begin(), value.end());
  query.returnData = value.empty();
  return query;
}

class ORVPrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
  // The store's files in `folder` ending in `suffix`.
  static std::vector<std::string> filesEndingIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().string();
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        found.push_back(name);
      }
    }
    return found;
  }
  ORVScratchFolder scratch_;
};

TEST_F(ORVPrivateFilesTest, AFolderOrFileOthersCanWriteIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& elsewhere)> prepare;
  };
  const Case cases[] = {
      {"a folder anyone can write",
       [](const std::string& folder, const std::string&) {
         fs::create_directories(folder);
         ::chmod(folder.c_str(), 0777);
       }},
      {"a folder its group can write",
       [](const std::string& folder, const std::string&) {
         fs::create_directories(folder);
         ::chmod(folder.c_str(), 0770);
       }},
      {"a link in place of the folder",
       [](const std::string& folder, const std::string& elsewhere) {
         fs::create_directories(elsewhere);
         fs::create_directories(fs::path(folder).parent_path());
         fs::create_directory_symlink(elsewhere, folder);
       }},
      {"an item file anyone can write",
       [](const std::string& folder, const std::string&) {
         ORVFileKeychain own(folder);
         ASSERT_EQ(own.addItem(itemQuery("planted")), ORVErrSecSuccess);
         for (const std::string& file : filesEndingIn(folder, ".json")) ::chmod(file.c_str(), 0666);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = scratch_.path() + "/case" + std::to_string(n) + "/keychain";
    const std::string elsewhere = scratch_.path() + "/elsewhere" + std::to_string(n++);
    c.prepare(folder, elsewhere);
    ORVFileKeychain store(folder);
    std::vector<uint8_t> data;
    EXPECT_EQ(store.copyMatching(itemQuery(), &data), ORVErrSecIO);
    EXPECT_TRUE(data.empty()) << "nothing planted is read";
    EXPECT_NE(store.addItem(itemQuery("mine")), ORVErrSecSuccess);
    EXPECT_EQ(store.deleteItems(itemQuery()), ORVErrSecIO);
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was written through the link";
    }
  }
}

TEST_F(ORVPrivateFilesTest, ALinkPlantedAtTheLockKeepsTheInstallIdAcrossLaunches) {
  const std::string folder = scratch_.path() + "/keychain";
  const std::string victim = scratch_.path() + "/victim.txt";
  std::ofstream(victim) << "someone else's file\n";
  // Each launch makes its own store over the same folder.
  auto launch = [&] {
    auto platform = std::make_shared<ORVKeychainTestPlatform>(std::make_shared<ORVFileKeychain>(folder));
    ORVPlatform::setCurrent(platform);
    std::string id = ORVUUIDHelper::uuidForDevice();
    ORVPlatform::setCurrent(nullptr);
    return id;
  };
  const std::string first = launch();
  ASSERT_FALSE(first.empty());
  std::vector<std::string> locks = filesEndingIn(folder, ".lock");
  ASSERT_FALSE(locks.empty());
  for (const std::string& lock : locks) {
    fs::remove(lock);
    fs::create_symlink(victim, lock);
  }
  // The next launch changes the store (deletes and adds) through the lock.
  auto platform = std::make_shared<ORVKeychainTestPlatform>(std::make_shared<ORVFileKeychain>(folder));
  ORVPlatform::setCurrent(platform);
  ORVKeychainQuery any;
  any.itemClass = ORVKeychainItemClass::GenericPassword;
  EXPECT_EQ(platform->keychain().deleteItems(any), ORVErrSecSuccess)
      << "the planted link does not stop a change";
  ORVPlatform::setCurrent(nullptr);
  for (const std::string& lock : locks)
    EXPECT_FALSE(fs::is_symlink(lock)) << "the link became a lock file of ours";
  const std::string second = launch();
  EXPECT_NE(second, first) << "the id was deleted above, so a new one is made";
  for (const std::string& lock : locks) {
    fs::remove(lock);
    fs::create_symlink(victim, lock);
  }
  EXPECT_EQ(launch(), second) << "the id stays across launches";
  EXPECT_EQ(launch(), second);
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "someone else's file\n") << "the link's target is untouched";
}

}  // namespace
