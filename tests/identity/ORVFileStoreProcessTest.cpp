// The device identity on the file keychain across processes: the install
// identifier survives a restart, the default platform falls back to the file
// store when no Secret Service answers, and a writer killed mid-write leaves a
// readable store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <thread>

#include "identity/ORVUUIDHelper.h"
#include "tests/identity/ORVProbeProcess.h"
#include "tests/support/ORVKeychainTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kAppId[] = "com.orvane.probe";

// N when `value` is exactly the probe's n-th write-loop value "TAG-N-" followed by 4096 'p'.
std::optional<long> loopValueNumber(const std::string& value, const std::string& tag) {
  const std::string prefix = tag + "-";
  if (value.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  size_t digits = prefix.size();
  size_t end = digits;
  while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
  if (end == digits || value.size() != end + 1 + 4096 || value[end] != '-') return std::nullopt;
  if (value.find_first_not_of('p', end + 1) != std::string::npos) return std::nullopt;
  return std::stol(value.substr(digits, end - digits));
}

class ORVFileStoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
  }

  std::string dataHome() const { return scratch_.path() + "/data"; }
  std::string runtime() const { return scratch_.path() + "/run"; }
  std::string storeFolder() const { return dataHome() + "/OrvaneGameEngineKit/keychain"; }

  // A probe environment with no session bus to find: only the file store can answer.
  ORVEnvironmentChanges environment(const char* backend) const {
    return {{"ORVANE_KEYCHAIN", std::string(backend)},
            {"XDG_DATA_HOME", dataHome()},
            {"XDG_RUNTIME_DIR", runtime()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
  }

  ORVScratchFolder scratch_;
};

TEST_F(ORVFileStoreProcessTest, InstallIdentifierSurvivesARestart) {
  const char* const backends[] = {"file", "auto"};  // auto finds no Secret Service here
  for (const char* backend : backends) {
    SCOPED_TRACE(backend);
    fs::remove_all(dataHome());
    ORVProbeResult first = runProbe({"--app-id", kAppId, "device-uuid"}, environment(backend));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_THAT(first.lastLine(), ::testing::MatchesRegex("[0-9A-F]{32}"));

    ORVProbeResult second = runProbe({"--app-id", kAppId, "device-uuid"}, environment(backend));
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.lastLine(), first.lastLine());
    EXPECT_EQ(second.out, second.lastLine() + "\n");  // found at once: no keychain message

    // It was the private file store that kept it.
    ORVFileKeychain store(storeFolder());
    const std::string path = store.pathForService(kAppId);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ORVKeychainQuery query;
    query.itemClass = ORVKeychainItemClass::GenericPassword;
    query.service = kAppId;
    query.account = ORVUUIDHelper::kDeviceUUIDKey;
    query.returnData = true;
    std::vector<uint8_t> data;
    ASSERT_EQ(store.copyMatching(query, &data), ORVErrSecSuccess);
    EXPECT_EQ(std::string(data.begin(), data.end()), first.lastLine());
  }
}

// Hosts without an application id keep apart by their program's name, each
// finding its own identifier again; the host's setting wins over both.
TEST_F(ORVFileStoreProcessTest, HostsWithoutAnApplicationIdKeepTheirOwnInstallIdentifiers) {
  auto uuidOf = [&](std::vector<std::string> args, ORVEnvironmentChanges env) {
    args.push_back("device-uuid");
    ORVProbeResult run = runProbe(args, env);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.lastLine();
  };
  const ORVEnvironmentChanges plain = environment("file");
  const std::string a = uuidOf({"--program", "host-a"}, plain);
  const std::string b = uuidOf({"--program", "host-b"}, plain);
  EXPECT_THAT(a, ::testing::MatchesRegex("[0-9A-F]{32}"));
  EXPECT_NE(a, b);
  EXPECT_EQ(uuidOf({"--program", "host-a"}, plain), a);
  EXPECT_EQ(uuidOf({"--program", "host-b", "--app-id", "com.orvane.b"}, plain),
            uuidOf({"--program", "host-c", "--app-id", "com.orvane.b"}, plain));

  ORVEnvironmentChanges named = plain;
  named.push_back({"ORVANE_APPLICATION_ID", std::string("host-a")});
  EXPECT_EQ(uuidOf({"--program", "host-d", "--app-id", "com.orvane.d"}, named), a);

  ORVFileKeychain store(storeFolder());
  for (const char* service : {"host-a", "host-b", "com.orvane.b"}) {
    SCOPED_TRACE(service);
    EXPECT_TRUE(fs::exists(store.pathForService(service)));
  }
  EXPECT_FALSE(fs::exists(store.pathForService("")));
}

TEST_F(ORVFileStoreProcessTest, WriterKilledMidWriteLeavesAReadableStore) {
  // An item beside the one being rewritten must come through every kill.
  ORVProbeResult set = runProbe({"--app-id", kAppId, "set", "steady", "kept"}, environment("file"));
  ASSERT_EQ(set.exitCode, 0) << set.err;

  ORVFileKeychain store(storeFolder());
  auto read = [&](const std::string& key, int32_t* status) {
    ORVKeychainQuery query;
    query.itemClass = ORVKeychainItemClass::GenericPassword;
    query.service = kAppId;
    query.account = key;
    query.returnData = true;
    std::vector<uint8_t> data;
    *status = store.copyMatching(query, &data);
    return std::string(data.begin(), data.end());
  };

  std::mt19937 random(std::random_device{}());
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string tag = "round" + std::to_string(round);
    long lastReported = 0;
    {
      ORVRunningProbe writer({"--app-id", kAppId, "write-loop", "moving", tag}, environment("file"));
      ASSERT_TRUE(writer.started());
      const long target = std::uniform_int_distribution<long>(1, 6)(random);
      while (lastReported < target) {
        auto line = writer.readLine(20000);
        ASSERT_TRUE(line) << "the writer stopped reporting";
        lastReported = std::stol(*line);
      }
      // Somewhere within the next stores, most likely inside a write.
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
      writer.kill();
    }

    int32_t status = 0;
    std::string moving = read("moving", &status);
    // Replacing a value deletes before it adds, so a kill between the two
    // leaves no value; any value found must be whole.
    if (status == ORVErrSecSuccess) {
      std::optional<long> n = loopValueNumber(moving, tag);
      ASSERT_TRUE(n) << moving.substr(0, 64);
      EXPECT_GE(*n, lastReported);
    } else {
      EXPECT_EQ(status, ORVErrSecItemNotFound);
    }
    EXPECT_EQ(read("steady", &status), "kept");
    EXPECT_EQ(status, ORVErrSecSuccess);
  }
}

}  // namespace
