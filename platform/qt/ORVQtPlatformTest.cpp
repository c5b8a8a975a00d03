// The Qt backend's platform: the rules every desktop platform follows, its
// identity from the QCoreApplication, and the default platform of a program
// on the Qt product.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>

#include "orvane/qt/ORVQt.h"
#include "platform/qt/ORVQtPlatform.h"
#include "platform/securestore/ORVQtKeychain.h"
#include "tests/support/ORVPlatformContract.h"

namespace {

// The platform as a host gets it, from ORVQt::createPlatform().
ORVPlatformBackend qtPlatformBackend() {
  return {"Qt", [] { return ORVQt::createPlatform(); },
          [](ORVPlatform& platform) { return dynamic_cast<ORVQtPlatform*>(&platform) != nullptr; },
          [](ORVKeychain& keychain) { return dynamic_cast<ORVQtKeychain*>(&keychain) != nullptr; }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Qt, ORVPlatformContractTest, ::testing::Values(qtPlatformBackend()),
                         platformBackendName);

namespace {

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

}  // namespace
