// The settings: which endpoints qualify, and setter over environment over default.
#include "orvane/ORVSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ORVSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ORVANE_PROD_ENDPOINT", "ORVANE_TEST_ENDPOINT", "ORVANE_CONNECT_TIMEOUT_MS",
                             "ORVANE_REQUEST_TIMEOUT_MS", "ORVANE_CA_BUNDLE", "ORVANE_KEYCHAIN",
                             "ORVANE_MAX_HOST_CONNECTIONS", "ORVANE_ALLOW_HTTP_PAGES"}) {
      unsetenv(name);
    }
    ORVSettings::reset();
  }
  void TearDown() override { ORVSettings::reset(); }
};

TEST_F(ORVSettingsTest, OnlyHttpsOriginsOrLoopbackHttpQualifyAsEndpoints) {
  struct Case {
    const char* endpoint;
    bool acceptable;
  } cases[] = {
      {"https://game.example.com", true},
      {"https://game.example.com:8443", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.9.9.9", true},
      {"http://localhost:3000", true},
      {"http://[::1]:3000", true},
      {"http://game.example.com", false},
      {"http://10.0.0.1", false},
      {"http://127.0.0.1.example.com", false},
      {"ftp://127.0.0.1", false},
      {"https://game.example.com/", false},
      {"https://game.example.com/api", false},
      {"https://game.example.com?x=1", false},
      {"https://user:pw@game.example.com", false},
      {"https://game.example.com#frag", false},
      {"game.example.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    EXPECT_EQ(ORVSettings::isAcceptableEndpoint(c.endpoint), c.acceptable);
  }
}

TEST_F(ORVSettingsTest, EndpointsComeFromTheSetterThenTheEnvironmentThenTheDefault) {
  EXPECT_EQ(ORVSettings::productionEndpoint(), ORVSettings::kDefaultProductionEndpoint);
  EXPECT_EQ(ORVSettings::testEndpoint(), ORVSettings::kDefaultTestEndpoint);
  EXPECT_NE(std::string(ORVSettings::kDefaultProductionEndpoint).find(".example"), std::string::npos);

  setenv("ORVANE_PROD_ENDPOINT", "https://prod.example.net", 1);
  setenv("ORVANE_TEST_ENDPOINT", "http://evil.example.net", 1);  // plain http off loopback: ignored
  EXPECT_EQ(ORVSettings::productionEndpoint(), "https://prod.example.net");
  EXPECT_EQ(ORVSettings::testEndpoint(), ORVSettings::kDefaultTestEndpoint);

  EXPECT_TRUE(ORVSettings::setTestEndpoint("http://127.0.0.1:9000"));
  EXPECT_FALSE(ORVSettings::setProductionEndpoint("http://prod.example.net"));
  EXPECT_EQ(ORVSettings::testEndpoint(), "http://127.0.0.1:9000");
  EXPECT_EQ(ORVSettings::productionEndpoint(), "https://prod.example.net");  // the refused value changed nothing
}

TEST_F(ORVSettingsTest, TimeoutsConnectionCapCaBundleAndKeychainBackend) {
  EXPECT_EQ(ORVSettings::connectTimeoutMs(), 10000);
  EXPECT_EQ(ORVSettings::requestTimeoutMs(), 30000);
  setenv("ORVANE_REQUEST_TIMEOUT_MS", "2500", 1);
  setenv("ORVANE_CONNECT_TIMEOUT_MS", "-4", 1);  // not a time-out: ignored
  EXPECT_EQ(ORVSettings::requestTimeoutMs(), 2500);
  EXPECT_EQ(ORVSettings::connectTimeoutMs(), 10000);
  EXPECT_FALSE(ORVSettings::setConnectTimeoutMs(0));
  EXPECT_TRUE(ORVSettings::setConnectTimeoutMs(250));
  EXPECT_EQ(ORVSettings::connectTimeoutMs(), 250);

  EXPECT_EQ(ORVSettings::maxHostConnections(), ORVSettings::kDefaultMaxHostConnections);
  EXPECT_LE(ORVSettings::kDefaultMaxHostConnections, 64);
  setenv("ORVANE_MAX_HOST_CONNECTIONS", "6", 1);
  EXPECT_EQ(ORVSettings::maxHostConnections(), 6);
  setenv("ORVANE_MAX_HOST_CONNECTIONS", "0", 1);  // no connection at all: ignored
  EXPECT_EQ(ORVSettings::maxHostConnections(), ORVSettings::kDefaultMaxHostConnections);
  EXPECT_FALSE(ORVSettings::setMaxHostConnections(0));
  EXPECT_TRUE(ORVSettings::setMaxHostConnections(2));
  EXPECT_EQ(ORVSettings::maxHostConnections(), 2);

  EXPECT_EQ(ORVSettings::caBundlePath(), std::nullopt);
  setenv("ORVANE_CA_BUNDLE", "/etc/ca.pem", 1);
  EXPECT_EQ(ORVSettings::caBundlePath(), "/etc/ca.pem");
  ORVSettings::setCaBundlePath(std::nullopt);  // set to none explicitly: wins over the environment
  EXPECT_EQ(ORVSettings::caBundlePath(), std::nullopt);

  EXPECT_EQ(ORVSettings::keychainBackend(), ORVSettings::KeychainBackend::Auto);
  setenv("ORVANE_KEYCHAIN", "file", 1);
  EXPECT_EQ(ORVSettings::keychainBackend(), ORVSettings::KeychainBackend::File);
  ORVSettings::setKeychainBackend(ORVSettings::KeychainBackend::SecretService);
  EXPECT_EQ(ORVSettings::keychainBackend(), ORVSettings::KeychainBackend::SecretService);
  ORVSettings::reset();
  EXPECT_EQ(ORVSettings::keychainBackend(), ORVSettings::KeychainBackend::File);
}

TEST_F(ORVSettingsTest, PlainHttpPagesComeOnlyFromLoopbackUnlessAllowed) {
  EXPECT_FALSE(ORVSettings::allowsPlainHttpPages());
  EXPECT_TRUE(ORVSettings::isAcceptablePageAddress("https://game.example/g1"));
  EXPECT_TRUE(ORVSettings::isAcceptablePageAddress("http://127.0.0.1:9/g1"));
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress("http://game.example/g1"));
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress(std::string("https://game.example/\0", 22)));
  setenv("ORVANE_ALLOW_HTTP_PAGES", "1", 1);
  EXPECT_TRUE(ORVSettings::allowsPlainHttpPages());
  EXPECT_TRUE(ORVSettings::isAcceptablePageAddress("http://game.example/g1"));
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress("ftp://game.example/g1"));
  ORVSettings::setAllowsPlainHttpPages(false);  // the host's word wins over the environment
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress("http://game.example/g1"));
}

}  // namespace
