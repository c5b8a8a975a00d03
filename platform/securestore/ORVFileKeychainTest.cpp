// The file keychain: the shared rules, and what only a file store can get
// wrong: where its files go, their modes, damaged or foreign content, and
// writers that meet.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/securestore/ORVFileKeychain.h"
#include "tests/support/ORVKeychainContract.h"

// Runs the shared contract suite against the file backend, then tests ORVFileKeychain on real
// files. Each test gets a newly constructed fixture whose helpers add and read items through the
// store's public calls. Damaged files, links and leftovers are planted straight on disk, at the
// path pathForService gives, and modes and file names are checked there too, so both the answers
// and what they leave on disk are covered.
INSTANTIATE_TEST_SUITE_P(File, ORVKeychainContractTest, ::testing::Values(fileKeychainBackend()),
                         keychainBackendName);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ORVFileKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    // The folder is only named here. The first addItem makes it, which lets a test check the mode
    // the store itself gives it; tests that plant a file first make it themselves.
    folder_ = scratch_.path() + "/keychain";
    keychain_ = std::make_unique<ORVFileKeychain>(folder_);
  }

  static ORVKeychainQuery item(const std::string& service, const std::string& account) {
    ORVKeychainQuery query;
    query.itemClass = ORVKeychainItemClass::GenericPassword;
    query.service = service;
    query.account = account;
    return query;
  }

  int32_t add(const std::string& service, const std::string& account, const std::string& value) {
    ORVKeychainQuery query = item(service, account);
    query.valueData = bytes(value);
    return keychain_->addItem(query);
  }

  // Any status but success gives nullopt, so a caller that must tell a missing item from an I/O
  // error passes `status`. An item stored with an empty value gives an empty string, not nullopt.
  std::optional<std::string> read(const std::string& service, const std::string& account,
                                  int32_t* status = nullptr) {
    ORVKeychainQuery query = item(service, account);
    // Without this copyMatching still answers success but leaves `data` untouched, and every value
    // would look empty.
    query.returnData = true;
    Bytes data;
    int32_t answer = keychain_->copyMatching(query, &data);
    if (status) *status = answer;
    if (answer != ORVErrSecSuccess) return std::nullopt;
    return std::string(data.begin(), data.end());
  }

  // A planted file takes its mode from the umask. Under 022 it is 0644, which the store accepts
  // because it looks only at the owner and the write bits of group and others; a umask that leaves
  // group write set would turn the expected answers into ORVErrSecIO.
  static void writeFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  // A file that cannot be examined gives 0, which fails the comparisons with 0600 and 0700. The
  // mask keeps the set-id and sticky bits, so those must be clear too.
  static mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }

  ORVScratchFolder scratch_;
  std::string folder_;
  std::unique_ptr<ORVFileKeychain> keychain_;
};

TEST_F(ORVFileKeychainTest, EveryServiceGetsAPrivateFileInsideTheFolder) {
  // The 300 x's make an encoded name of 306 characters with its prefix, over the limit of 200, so
  // that service takes the digest form: "digest-", 64 hex digits and ".json", 76 characters.
  const std::string services[] = {"com.orvane.demo",    "",    ".",           "..",
                                  "../escape",          "a/b", "/etc/passwd", "caf\xC3\xA9",
                                  std::string(300, 'x')};
  for (const std::string& service : services) {
    SCOPED_TRACE(service.substr(0, 40));
    ASSERT_EQ(add(service, "key", "value of " + service), ORVErrSecSuccess);
    const std::string path = keychain_->pathForService(service);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder_));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(read(service, "key"), "value of " + service);
  }
  EXPECT_EQ(modeOf(folder_), 0700u);
  // Nothing was written beside the folder.
  std::vector<fs::path> top;
  for (const auto& entry : fs::directory_iterator(scratch_.path())) top.push_back(entry.path());
  EXPECT_EQ(top, std::vector<fs::path>{fs::path(folder_)});
}

// The names of the files an install already holds: a new version must find them.
TEST_F(ORVFileKeychainTest, ServiceFilesKeepTheNamesEarlierInstallsWrote) {
  // Encoding works on bytes, so the two UTF-8 bytes of one accented letter become two escapes. In
  // "items-...json" two dots are the service and the third begins the suffix.
  const std::pair<std::string, std::string> names[] = {
      {"com.example.app", "items-com.example.app.json"},
      {"a/b c\xc3\xa9", "items-a%2Fb%20c%C3%A9.json"},
      {"..", "items-...json"},
      {"-_.~!*'();:@&=+$,?#[]%", "items--_.~%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%3F%23%5B%5D%25.json"},
  };
  for (const auto& [service, name] : names) {
    SCOPED_TRACE(service);
    EXPECT_EQ(fs::path(keychain_->pathForService(service)).filename(), name);
  }
}

TEST_F(ORVFileKeychainTest, DamagedFileReadsAsMissingAndIsReplacedByTheNextAdd) {
  const std::string valid =
      R"({"format":"orvane-keychain","version":1,"service":"svc","items":[{"account":"key","accessible":"afterFirstUnlock","data":"dmFsdWU="}]})";
  // The binary case passes its length because its first byte is NUL, which would otherwise end the
  // string at once. The last case is valid JSON behind 5 MiB of spaces, so only the 4 MiB size
  // limit rejects it.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "this is not a keychain"},
      {"cut short", valid.substr(0, valid.size() / 2)},
      {"binary", std::string("\x00\xFF\xFE{\x01", 5)},
      {"array", "[1,2,3]"},
      {"other format", R"({"format":"x","version":1,"service":"svc","items":[]})"},
      {"newer version", R"({"format":"orvane-keychain","version":2,"service":"svc","items":[]})"},
      {"other service", R"({"format":"orvane-keychain","version":1,"service":"other","items":[]})"},
      {"items not a list", R"({"format":"orvane-keychain","version":1,"service":"svc","items":{}})"},
      {"data not base64",
       R"({"format":"orvane-keychain","version":1,"service":"svc","items":[{"account":"key","accessible":"afterFirstUnlock","data":"@@@@"}]})"},
      {"data a number",
       R"({"format":"orvane-keychain","version":1,"service":"svc","items":[{"account":"key","accessible":"afterFirstUnlock","data":7}]})"},
      {"unknown accessibility",
       R"({"format":"orvane-keychain","version":1,"service":"svc","items":[{"account":"key","accessible":"always","data":""}]})"},
      {"account twice",
       R"({"format":"orvane-keychain","version":1,"service":"svc","items":[{"account":"key","accessible":"afterFirstUnlock","data":""},{"account":"key","accessible":"afterFirstUnlock","data":""}]})"},
      {"larger than any real store", std::string(5 * 1024 * 1024, ' ') + valid},
  };
  const std::string path = keychain_->pathForService("svc");
  writeFile(path, valid);
  ASSERT_EQ(read("svc", "key"), "value");  // the well-formed file is read

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.content);
    int32_t status = 0;
    EXPECT_EQ(read("svc", "key", &status), std::nullopt);
    EXPECT_EQ(status, ORVErrSecItemNotFound);
    // Nothing matches in a damaged file, so deleteItems does not rewrite it, and the add below
    // still meets the damaged content.
    EXPECT_EQ(keychain_->deleteItems(item("svc", "key")), ORVErrSecItemNotFound);

    ASSERT_EQ(add("svc", "key", "fresh"), ORVErrSecSuccess);
    EXPECT_EQ(read("svc", "key"), "fresh");
    EXPECT_EQ(modeOf(path), 0600u);
  }
}

// Opening with O_NOFOLLOW fails on the link, which then reads as a damaged file without items. The
// add renames its temporary file over the link itself, so the target keeps its content.
TEST_F(ORVFileKeychainTest, LinkInPlaceOfTheFileIsNeitherReadNorWrittenThrough) {
  const std::string target = scratch_.path() + "/elsewhere";
  writeFile(target, "not yours");
  fs::create_directories(folder_);
  fs::create_symlink(target, keychain_->pathForService("svc"));

  int32_t status = 0;
  EXPECT_EQ(read("svc", "key", &status), std::nullopt);
  EXPECT_EQ(status, ORVErrSecItemNotFound);
  ASSERT_EQ(add("svc", "key", "value"), ORVErrSecSuccess);
  EXPECT_EQ(read("svc", "key"), "value");
  EXPECT_FALSE(fs::is_symlink(keychain_->pathForService("svc")));
  std::ifstream untouched(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(untouched), {}), "not yours");
}

TEST_F(ORVFileKeychainTest, WritesLeaveOnlyTheServiceFile) {
  const std::string path = keychain_->pathForService("svc");
  // A temporary file left by a writer that died mid-write.
  writeFile(path + ".tmp", "half a docu");
  ASSERT_EQ(add("svc", "a", "1"), ORVErrSecSuccess);
  ASSERT_EQ(add("svc", "b", "2"), ORVErrSecSuccess);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_TRUE(fs::exists(path));

  ASSERT_EQ(keychain_->deleteItems(item("svc", "a")), ORVErrSecSuccess);
  EXPECT_EQ(read("svc", "b"), "2");
  ASSERT_EQ(keychain_->deleteItems(item("svc", "b")), ORVErrSecSuccess);
  // The lock file stays behind; its name ends in ".lock", so a search over all services passes it
  // by.
  EXPECT_FALSE(fs::exists(path));  // the last item takes its file with it
}

// A path through a regular file fails with ENOTDIR. Adding cannot make the folder and answers an
// I/O error, while reading and deleting treat the folder as absent.
TEST_F(ORVFileKeychainTest, UnusableFolderAnswersIOAndReadsAsEmpty) {
  writeFile(scratch_.path() + "/file", "a file where the folder should be");
  ORVFileKeychain blocked(scratch_.path() + "/file/keychain");
  ORVKeychainQuery query = item("svc", "key");
  query.valueData = bytes("v");
  EXPECT_EQ(blocked.addItem(query), ORVErrSecIO);
  Bytes data;
  EXPECT_EQ(blocked.copyMatching(query, &data), ORVErrSecItemNotFound);
  EXPECT_EQ(blocked.deleteItems(query), ORVErrSecItemNotFound);
}

// Every add reads the whole file, appends one item and replaces the file, so two unlocked writers
// could each drop the other's item. Each lock opens its own descriptor, so flock also excludes
// threads of one process.
TEST_F(ORVFileKeychainTest, WritersOnSeveralThreadsLoseNoItem) {
  constexpr int kThreads = 8;
  constexpr int kItemsEach = 15;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([this, t] {
      // Each thread its own store object, as separate processes would have.
      ORVFileKeychain own(folder_);
      for (int i = 0; i < kItemsEach; ++i) {
        ORVKeychainQuery query = item("svc", "t" + std::to_string(t) + "-" + std::to_string(i));
        // With i below 1000 every value is distinct, such as 3007 for "t3-7", so an item stored
        // under the wrong account would show.
        query.valueData = bytes(std::to_string(t * 1000 + i));
        EXPECT_EQ(own.addItem(query), ORVErrSecSuccess);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kItemsEach; ++i) {
      EXPECT_EQ(read("svc", "t" + std::to_string(t) + "-" + std::to_string(i)), std::to_string(t * 1000 + i));
    }
  }
}

}  // namespace
