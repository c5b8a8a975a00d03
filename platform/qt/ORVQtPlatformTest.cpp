// The Qt backend's clock, random source, identity and documents folder, and
// the default platform of a program on the Qt product.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "orvane/qt/ORVQt.h"
#include "platform/qt/ORVQtPlatform.h"
#include "tests/support/ORVTestFolder.h"

namespace {

TEST(ORVQtPlatformTest, ClockIsTheWallClockInSeconds) {
  ORVQtPlatform platform;
  double before = static_cast<double>(std::time(nullptr));
  double now = platform.secondsSince1970();
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, before + 2);
}

TEST(ORVQtPlatformTest, RandomNumbersCoverTheWholeRange) {
  ORVQtPlatform platform;
  std::set<uint32_t> seen;
  bool high = false;
  for (int i = 0; i < 256; ++i) {
    uint32_t value = platform.random32();
    seen.insert(value);
    high = high || value >= 0x80000000u;
  }
  EXPECT_GT(seen.size(), 250u);
  EXPECT_TRUE(high);
}

TEST(ORVQtPlatformTest, ApplicationIdentifierReadsAsABundleIdentifier) {
  ORVQtPlatform platform;
  EXPECT_EQ(platform.applicationIdentifier(), std::nullopt) << "no application yet";
  int argc = 1;
  char name[] = "qt_platform_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const struct {
    const char* domain;
    const char* name;
    std::optional<std::string> identifier;
  } cases[] = {
      {"example.com", "Game", "com.example.Game"},
      {"games.orvane.com", "Tiles", "com.orvane.games.Tiles"},
      {"", "Game", "Game"},
      {"", "", "qt_platform_tests"},
      {"example.com", "", "com.example.qt_platform_tests"},  // Qt names it after the program
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + " " + c.name);
    QCoreApplication::setOrganizationDomain(QString::fromUtf8(c.domain));
    QCoreApplication::setApplicationName(QString::fromUtf8(c.name));
    EXPECT_EQ(platform.applicationIdentifier(), c.identifier);
  }
}

// Each case runs as its own process, so Qt reads this test's XDG folders.
TEST(ORVQtPlatformTest, DocumentsFolderComesFromTheUsersXdgDirectories) {
  const std::string home = orvtest::makeTestFolder("orvane-xdg");
  ASSERT_FALSE(home.empty());
  std::filesystem::create_directories(home + "/config");
  std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ORVQtPlatform platform;
  EXPECT_EQ(platform.documentsDirectory(), home + "/Papers");
  orvtest::removeTestFolder(home);
}

TEST(ORVQtPlatformTest, DefaultPlatformIsTheQtBackendUntilAnotherIsInstalled) {
  auto current = ORVPlatform::current();
  EXPECT_NE(dynamic_cast<ORVQtPlatform*>(current.get()), nullptr);
  EXPECT_EQ(ORVPlatform::current(), current);
  auto other = ORVQt::createPlatform();
  EXPECT_NE(dynamic_cast<ORVQtPlatform*>(other.get()), nullptr);
  EXPECT_NE(other, current);
}

}  // namespace
