// The settings: which endpoints qualify, and setter over environment over default.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVLogConfig.h"
#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"
#include "tests/support/ORVTestFolder.h"

namespace {

// Checks the static getters and setters of ORVSettings through the process environment. SetUp
// first unsets the listed variables and then drops whatever the setters have stored, so a test
// starts with the defaults in force. A usual path from there reads the default, sets a variable
// and reads again, then calls a setter and reads once more, showing that a changed variable is
// noticed and that the setter outranks it. Settings and environment are shared by the whole
// process, so a variable used by a new test must join SetUp's list, or its value leaks into later
// tests.
class ORVSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unsetting covers values inherited from the shell that started the test as well as those left
    // by an earlier test. A missing name would make the checks of defaults depend on the machine
    // they run on.
    for (const char* name : {"ORVANE_PROD_ENDPOINT",
                             "ORVANE_TEST_ENDPOINT",
                             "ORVANE_CONNECT_TIMEOUT_MS",
                             "ORVANE_REQUEST_TIMEOUT_MS",
                             "ORVANE_CA_BUNDLE",
                             "ORVANE_MAX_HOST_CONNECTIONS",
                             "ORVANE_ALLOW_HTTP_PAGES",
                             "ORVANE_TRUSTED_PAGE_ORIGINS",
                             "ORVANE_RELOAD_AFTER_WEB_PROCESS_END",
                             "ORVANE_HOLD_OPTIONS_UNTIL_READY",
                             "ORVANE_DEVTOOLS",
                             "ORVANE_WEBSITE_DATA_DIR",
                             "ORVANE_EPHEMERAL_WEBSITE_DATA",
                             "ORVANE_PAGE_CONSOLE_RATE",
                             "ORVANE_USE_SYSTEM_PROXY",
                             "ORVANE_MAX_RESPONSE_BYTES",
                             "ORVANE_MAX_PAGE_MESSAGE_BYTES",
                             "ORVANE_MAX_PAGE_BYTES_IN_FLIGHT",
                             "ORVANE_MAX_PAGE_MESSAGES_IN_FLIGHT",
                             "ORVANE_USER_AGENT_PRODUCT",
                             "ORVANE_APPLICATION_ID"}) {
      unsetenv(name);
    }
    // Clearing the variables is not enough: a value stored by a setter in an earlier test would
    // outrank every variable a later test sets.
    ORVSettings::reset();
  }
  // This drops setter values for whatever runs next in the process, in other fixtures too.
  // Variables set by the test stay until the next SetUp.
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
  // The default must contain .example, a top-level name reserved for examples. Replacing it with a
  // real host fails here.
  EXPECT_NE(std::string(ORVSettings::kDefaultProductionEndpoint).find(".example"), std::string::npos);

  setenv("ORVANE_PROD_ENDPOINT", "https://prod.example.net", 1);
  setenv("ORVANE_TEST_ENDPOINT", "http://evil.example.net", 1);  // plain http off loopback: ignored
  EXPECT_EQ(ORVSettings::productionEndpoint(), "https://prod.example.net");
  EXPECT_EQ(ORVSettings::testEndpoint(), ORVSettings::kDefaultTestEndpoint);

  // The environment still holds a refused test endpoint at this point, so the setter is seen to
  // work over an unusable variable as well as over a missing one.
  EXPECT_TRUE(ORVSettings::setTestEndpoint("http://127.0.0.1:9000"));
  EXPECT_FALSE(ORVSettings::setProductionEndpoint("http://prod.example.net"));
  EXPECT_EQ(ORVSettings::testEndpoint(), "http://127.0.0.1:9000");
  EXPECT_EQ(ORVSettings::productionEndpoint(),
            "https://prod.example.net");  // the refused value changed nothing
}

// The three kinds of setting share the order of setter, environment, default, but differ in what
// counts as a value. Time-outs and the connection cap refuse zero and below, while the CA bundle
// path also accepts an explicit none.
TEST_F(ORVSettingsTest, TimeoutsConnectionCapAndCaBundle) {
  EXPECT_EQ(ORVSettings::connectTimeoutMs(), 10000);
  EXPECT_EQ(ORVSettings::requestTimeoutMs(), 30000);
  setenv("ORVANE_REQUEST_TIMEOUT_MS", "2500", 1);
  setenv("ORVANE_CONNECT_TIMEOUT_MS", "-4", 1);  // not a time-out: ignored
  EXPECT_EQ(ORVSettings::requestTimeoutMs(), 2500);
  EXPECT_EQ(ORVSettings::connectTimeoutMs(), 10000);
  // A refused setter call reports false and stores nothing, so zero cannot come to mean an endless
  // or an instant time-out.
  EXPECT_FALSE(ORVSettings::setConnectTimeoutMs(0));
  EXPECT_TRUE(ORVSettings::setConnectTimeoutMs(250));
  EXPECT_EQ(ORVSettings::connectTimeoutMs(), 250);

  EXPECT_EQ(ORVSettings::maxHostConnections(), ORVSettings::kDefaultMaxHostConnections);
  EXPECT_LE(ORVSettings::kDefaultMaxHostConnections, 64);
  setenv("ORVANE_MAX_HOST_CONNECTIONS", "6", 1);
  EXPECT_EQ(ORVSettings::maxHostConnections(), 6);
  // The fallback is the default and not the last good value: the 6 read just before is not
  // remembered once the variable turns unusable.
  setenv("ORVANE_MAX_HOST_CONNECTIONS", "0", 1);  // no connection at all: ignored
  EXPECT_EQ(ORVSettings::maxHostConnections(), ORVSettings::kDefaultMaxHostConnections);
  EXPECT_FALSE(ORVSettings::setMaxHostConnections(0));
  EXPECT_TRUE(ORVSettings::setMaxHostConnections(2));
  EXPECT_EQ(ORVSettings::maxHostConnections(), 2);

  EXPECT_EQ(ORVSettings::caBundlePath(), std::nullopt);
  setenv("ORVANE_CA_BUNDLE", "/etc/ca.pem", 1);
  EXPECT_EQ(ORVSettings::caBundlePath(), "/etc/ca.pem");
  // An explicit none is a stored choice, distinct from never having called the setter. Treating
  // the two alike would bring back /etc/ca.pem here.
  ORVSettings::setCaBundlePath(std::nullopt);  // set to none explicitly: wins over the environment
  EXPECT_EQ(ORVSettings::caBundlePath(), std::nullopt);
}

// The host's User-Agent token: the setter over the environment; a token that
// would break the header is refused from either, and an unusable one in the
// environment counts as none.
TEST_F(ORVSettingsTest, TheUserAgentProductComesFromTheSetterThenAUsableEnvironment) {
  EXPECT_EQ(ORVSettings::userAgentProduct(), std::nullopt);
  struct Case {
    const char* environment;
    std::optional<std::string> read;
  };
  // The second text carries a line break followed by what looks like another header. It is dropped
  // whole and not cut at the break, so the getter gives none instead of "Bad".
  const Case cases[] = {
      {"MyHost/2.1", std::string("MyHost/2.1")},
      {"Bad\r\nX-Injected: 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    setenv("ORVANE_USER_AGENT_PRODUCT", c.environment, 1);
    EXPECT_EQ(ORVSettings::userAgentProduct(), c.read);
  }
  // These two calls pin the length limit from both sides: 257 characters are refused and 256 are
  // kept in full.
  EXPECT_FALSE(ORVSettings::setUserAgentProduct(std::string(257, 'a')));
  EXPECT_TRUE(ORVSettings::setUserAgentProduct(std::string(256, 'a')));
  EXPECT_EQ(ORVSettings::userAgentProduct(), std::string(256, 'a'));
  EXPECT_TRUE(ORVSettings::setUserAgentProduct(std::nullopt));  // none, over the environment
  // The variable is set to a usable token only after the setter chose none, so the next read can
  // give none only if the setter's choice wins.
  setenv("ORVANE_USER_AGENT_PRODUCT", "MyHost/2.1", 1);
  EXPECT_EQ(ORVSettings::userAgentProduct(), std::nullopt);
}

// The application identifier: the setter over the environment; text that
// would not read plainly as a keychain service is refused from either, and
// the setter alone can ask for the shared empty service.
TEST_F(ORVSettingsTest, TheApplicationIdentifierComesFromTheSetterThenAUsableEnvironment) {
  EXPECT_EQ(ORVSettings::applicationIdentifier(), std::nullopt);
  struct Case {
    std::string text;
    bool usable;
  };
  // The limit is 255 bytes, with 256 just over it. The accented text is valid UTF-8 and passes. In
  // "bad\xC3(" the byte C3 opens a two-byte sequence that the bracket does not continue, so the
  // text is refused. The line break and the delete character are refused as control characters.
  const Case cases[] = {
      {"com.example.MyHost", true},
      {"Jeu d\xC3\xA9mo", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"line\nbreak", false},
      {"bad\xC3(", false},
      {"del\x7f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    setenv("ORVANE_APPLICATION_ID", c.text.c_str(), 1);
    // The environment is read before the setter is called. In the other order an accepted setter
    // value would hide what the variable gives.
    EXPECT_EQ(ORVSettings::applicationIdentifier(),
              c.usable ? std::optional<std::string>(c.text) : std::nullopt);
    EXPECT_EQ(ORVSettings::setApplicationIdentifier(c.text), c.usable);
    // Without this reset, the value just accepted would answer for the next case's variable too.
    ORVSettings::reset();
  }
  setenv("ORVANE_APPLICATION_ID", "", 1);  // an empty variable is no setting
  EXPECT_EQ(ORVSettings::applicationIdentifier(), std::nullopt);
  setenv("ORVANE_APPLICATION_ID", "com.example.FromEnv", 1);
  // An empty string means different things by source: in the variable it counts as no setting,
  // while from the setter it is a real value that hides com.example.FromEnv.
  EXPECT_TRUE(ORVSettings::setApplicationIdentifier(""));
  EXPECT_EQ(ORVSettings::applicationIdentifier(), "");
  // The explicit length of 4 keeps the zero byte in the string. Built from the literal alone, it
  // would end at "nul" and the case would test nothing.
  EXPECT_FALSE(ORVSettings::setApplicationIdentifier(std::string("nul\0", 4)));
  EXPECT_EQ(ORVSettings::applicationIdentifier(), "");
  EXPECT_TRUE(ORVSettings::setApplicationIdentifier(std::nullopt));  // none, over the environment
  EXPECT_EQ(ORVSettings::applicationIdentifier(), std::nullopt);
}

// The switch widens the rule for http alone: https passes with it off, and ftp stays refused with
// it on. The address check consults the switch at each call, so the same http address is refused,
// accepted and refused again as the switch changes.
TEST_F(ORVSettingsTest, PlainHttpPagesComeOnlyFromLoopbackUnlessAllowed) {
  EXPECT_FALSE(ORVSettings::allowsPlainHttpPages());
  EXPECT_TRUE(ORVSettings::isAcceptablePageAddress("https://game.example/g1"));
  EXPECT_TRUE(ORVSettings::isAcceptablePageAddress("http://127.0.0.1:9/g1"));
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress("http://game.example/g1"));
  // The address has 21 characters, and the length of 22 takes in the zero byte after them. Without
  // that length the string would be a plain https address, which is acceptable.
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress(std::string("https://game.example/\0", 22)));
  setenv("ORVANE_ALLOW_HTTP_PAGES", "1", 1);
  EXPECT_TRUE(ORVSettings::allowsPlainHttpPages());
  EXPECT_TRUE(ORVSettings::isAcceptablePageAddress("http://game.example/g1"));
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress("ftp://game.example/g1"));
  ORVSettings::setAllowsPlainHttpPages(false);  // the host's word wins over the environment
  EXPECT_FALSE(ORVSettings::isAcceptablePageAddress("http://game.example/g1"));
}

TEST_F(ORVSettingsTest, AnAddressOriginIsItsSchemeHostAndPortAlone) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://games.example/g1/index.html?room=r1#top", "https://games.example"},
      {"HTTPS://Games.EXAMPLE:443/x", "https://games.example"},
      {"https://games.example:8443/x", "https://games.example:8443"},
      {"http://127.0.0.1:18431/games/g1/", "http://127.0.0.1:18431"},
      {"http://localhost:80/", "http://localhost"},
      {"http://[::1]:8080/g1", "http://[::1]:8080"},
      // The host is the one after the user part.
      {"https://games.example@evil.example/x", "https://evil.example"},
      {"about:blank", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ORVSettings::originOf(c.url), c.origin);
  }
}

// The two sources treat a bad entry differently. The environment's list is filtered entry by
// entry, whereas the setter refuses the whole list for one bad entry. Both store the normal form
// of an origin.
TEST_F(ORVSettingsTest, TrustedPageOriginsAreOriginsThatTheGameViewMayShow) {
  EXPECT_TRUE(ORVSettings::trustedPageOrigins().empty());
  // Commas and spaces both separate entries. Of the five, the plain http one off loopback and the
  // one with the path /g1 fall out. The mirror's trailing slash and port 443 are tolerated and
  // removed, which leaves three in their given order.
  setenv("ORVANE_TRUSTED_PAGE_ORIGINS",
         "https://cdn.games.example, HTTPS://Mirror.Games.Example:443/ http://198.51.100.7 "
         "https://cdn.games.example/g1 http://127.0.0.1:9",
         1);
  // Entries that are not an origin alone, or not one the view may show, are left out.
  EXPECT_EQ(ORVSettings::trustedPageOrigins(),
            (std::vector<std::string>{"https://cdn.games.example", "https://mirror.games.example",
                                      "http://127.0.0.1:9"}));

  // The second list starts with a good origin, so it shows that nothing is taken from a partly
  // good list.
  const std::vector<std::string> refused[] = {
      {"https://cdn.games.example/g1"},
      {"https://a.example", "http://198.51.100.7"},
      {"about:blank"},
      {"https://a.example?x=1"},
      {"https://user@a.example"},
      {""},
  };
  for (const auto& list : refused) {
    SCOPED_TRACE(list.front());
    EXPECT_FALSE(ORVSettings::setTrustedPageOrigins(list));
    // The three origins in force still come from the environment, as no setter call has succeeded
    // yet.
    EXPECT_EQ(ORVSettings::trustedPageOrigins().size(), 3u) << "the list in force stays";
  }
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({"https://A.example:8443/"}));
  EXPECT_EQ(ORVSettings::trustedPageOrigins(), std::vector<std::string>{"https://a.example:8443"});
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({}));  // the host's empty list wins over the environment
  EXPECT_TRUE(ORVSettings::trustedPageOrigins().empty());
  // Which origins qualify depends on the plain http switch at the time of the call: this address
  // was refused twice above and is accepted now. Turn the switch on before setting such a list.
  ORVSettings::setAllowsPlainHttpPages(true);
  EXPECT_TRUE(ORVSettings::setTrustedPageOrigins({"http://198.51.100.7"}));
}

}  // namespace

namespace {

// One walk serves four switches through pointers to their static getters and setters, so a new
// switch of this kind needs only a row here and its name in SetUp.
TEST_F(ORVSettingsTest, LifecycleSwitchesAreOffUntilTheEnvironmentOrTheHostTurnsThemOn) {
  struct Case {
    const char* variable;
    bool (*get)();
    void (*set)(bool);
  } cases[] = {
      {"ORVANE_RELOAD_AFTER_WEB_PROCESS_END", &ORVSettings::reloadsAfterWebProcessEnd,
       &ORVSettings::setReloadsAfterWebProcessEnd},
      {"ORVANE_HOLD_OPTIONS_UNTIL_READY", &ORVSettings::holdsOptionsUntilReady,
       &ORVSettings::setHoldsOptionsUntilReady},
      {"ORVANE_DEVTOOLS", &ORVSettings::developerTools, &ORVSettings::setDeveloperTools},
      {"ORVANE_EPHEMERAL_WEBSITE_DATA", &ORVSettings::ephemeralWebsiteData,
       &ORVSettings::setEphemeralWebsiteData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    EXPECT_FALSE(c.get());
    setenv(c.variable, "0", 1);
    EXPECT_FALSE(c.get());
    setenv(c.variable, "1", 1);
    EXPECT_TRUE(c.get());
    c.set(false);  // the host's word wins over the environment
    EXPECT_FALSE(c.get());
    // The variable goes before the setter turns the switch on. Otherwise the "1" still set could
    // account for the true that follows.
    unsetenv(c.variable);
    c.set(true);
    EXPECT_TRUE(c.get());
    ORVSettings::reset();
    EXPECT_FALSE(c.get());
  }
}

// This switch is on by default, so the environment works the other way round: only a text that
// says no turns it off. An empty variable leaves it on.
TEST_F(ORVSettingsTest, SystemProxyIsUsedUntilTheEnvironmentOrTheHostTurnsItOff) {
  struct Case {
    const char* env;
    bool uses;
  } cases[] = {
      {nullptr, true}, {"", true}, {"1", true}, {"yes", true}, {"0", false}, {"false", false}, {"no", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    // A null entry stands for an unset variable. It needs its own branch because setenv must not
    // be given a null value.
    if (c.env)
      setenv("ORVANE_USE_SYSTEM_PROXY", c.env, 1);
    else
      unsetenv("ORVANE_USE_SYSTEM_PROXY");
    EXPECT_EQ(ORVSettings::usesSystemProxy(), c.uses);
  }
  // The last case left the variable at "no", which is what makes this a test of precedence over a
  // contrary environment.
  ORVSettings::setUsesSystemProxy(true);  // the host's word wins over the environment's "no"
  EXPECT_TRUE(ORVSettings::usesSystemProxy());
  unsetenv("ORVANE_USE_SYSTEM_PROXY");
  ORVSettings::setUsesSystemProxy(false);
  EXPECT_FALSE(ORVSettings::usesSystemProxy());
  ORVSettings::reset();
  EXPECT_TRUE(ORVSettings::usesSystemProxy());
}

// Both settings ignore an unusable variable and keep the value in force when a setter refuses. A
// relative folder is refused since its meaning would change with the working directory.
TEST_F(ORVSettingsTest, WebsiteDataFolderIsAnAbsolutePathAndTheConsoleRatePositive) {
  EXPECT_EQ(ORVSettings::websiteDataFolder(), std::nullopt);
  setenv("ORVANE_WEBSITE_DATA_DIR", "relative/data", 1);
  EXPECT_EQ(ORVSettings::websiteDataFolder(), std::nullopt);
  setenv("ORVANE_WEBSITE_DATA_DIR", "/var/lib/host/web", 1);
  EXPECT_EQ(ORVSettings::websiteDataFolder(), "/var/lib/host/web");
  EXPECT_FALSE(ORVSettings::setWebsiteDataFolder(std::string("data")));
  EXPECT_EQ(ORVSettings::websiteDataFolder(), "/var/lib/host/web");
  EXPECT_TRUE(ORVSettings::setWebsiteDataFolder(std::string("/tmp/host-web")));
  EXPECT_EQ(ORVSettings::websiteDataFolder(), "/tmp/host-web");
  // None overrides the variable, which still names /var/lib/host/web, so asking for the default
  // does not fall back to the environment.
  EXPECT_TRUE(ORVSettings::setWebsiteDataFolder(std::nullopt));  // the host asks for the default again
  EXPECT_EQ(ORVSettings::websiteDataFolder(), std::nullopt);

  EXPECT_EQ(ORVSettings::pageConsoleRate(), ORVSettings::kDefaultPageConsoleRate);
  setenv("ORVANE_PAGE_CONSOLE_RATE", "0", 1);
  EXPECT_EQ(ORVSettings::pageConsoleRate(), ORVSettings::kDefaultPageConsoleRate);
  setenv("ORVANE_PAGE_CONSOLE_RATE", "5", 1);
  EXPECT_EQ(ORVSettings::pageConsoleRate(), 5);
  EXPECT_FALSE(ORVSettings::setPageConsoleRate(0));
  EXPECT_TRUE(ORVSettings::setPageConsoleRate(200));
  EXPECT_EQ(ORVSettings::pageConsoleRate(), 200);
}

}  // namespace

namespace {

// Every number setting, read from the environment and set by the host: only a
// whole number from 1 to its stated most is taken; anything else keeps the
// default (or the value in force), and a refused text of the environment is
// said once however often the setting is read.
TEST_F(ORVSettingsTest, EveryNumberSettingTakesOnlyAWholeNumberWithinItsRange) {
  // A row ties a variable to its accessors, its default and the largest value taken. The rows
  // share one signature, int64_t in and out, which lets a single loop drive them all.
  struct Setting {
    const char* variable;
    int64_t (*get)();
    bool (*set)(int64_t);
    int64_t fallback;
    int64_t most;
  } settings[] = {
      {"ORVANE_CONNECT_TIMEOUT_MS", &ORVSettings::connectTimeoutMs, &ORVSettings::setConnectTimeoutMs,
       ORVSettings::kDefaultConnectTimeoutMs, 86400000},
      {"ORVANE_REQUEST_TIMEOUT_MS", &ORVSettings::requestTimeoutMs, &ORVSettings::setRequestTimeoutMs,
       ORVSettings::kDefaultRequestTimeoutMs, 86400000},
      {"ORVANE_MAX_HOST_CONNECTIONS", &ORVSettings::maxHostConnections, &ORVSettings::setMaxHostConnections,
       ORVSettings::kDefaultMaxHostConnections, 1024},
      {"ORVANE_MAX_RESPONSE_BYTES", &ORVSettings::maxResponseBodyBytes, &ORVSettings::setMaxResponseBodyBytes,
       ORVSettings::kDefaultMaxResponseBodyBytes, int64_t{1} << 30},
      {"ORVANE_PAGE_CONSOLE_RATE", &ORVSettings::pageConsoleRate, &ORVSettings::setPageConsoleRate,
       ORVSettings::kDefaultPageConsoleRate, 100000},
      {"ORVANE_MAX_PAGE_MESSAGE_BYTES", &ORVSettings::maxPageMessageBytes,
       &ORVSettings::setMaxPageMessageBytes, ORVSettings::kDefaultMaxPageMessageBytes, int64_t{1} << 30},
      {"ORVANE_MAX_PAGE_BYTES_IN_FLIGHT", &ORVSettings::maxPageBytesInFlight,
       &ORVSettings::setMaxPageBytesInFlight, ORVSettings::kDefaultMaxPageBytesInFlight, int64_t{1} << 30},
      {"ORVANE_MAX_PAGE_MESSAGES_IN_FLIGHT", &ORVSettings::maxPageMessagesInFlight,
       &ORVSettings::setMaxPageMessagesInFlight, ORVSettings::kDefaultMaxPageMessagesInFlight, 1000000},
  };
  // The environment's texts, and the value each gives: none for the default.
  auto texts = [](int64_t most) {
    // Leading spaces and a plus sign are allowed, trailing text of any kind is not. With a most of
    // 1024, "1024" gives 1024 and "1025" gives the default. The long numbers include the largest
    // int64_t and texts beyond its range both ways, so a parser that wraps or clamps on overflow
    // is caught.
    return std::vector<std::pair<std::string, std::optional<int64_t>>>{
        {"7", 7},
        {std::to_string(most), most},
        {"  42", 42},
        {"+42", 42},
        {std::to_string(most + 1), std::nullopt},
        {"9223372036854", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-99999999999999999999", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"12abc", std::nullopt},
        {"42 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"- 4", std::nullopt},
        {"", std::nullopt},
    };
  };
  const int64_t refusedValues[] = {0, -1, std::numeric_limits<int64_t>::min(),
                                   std::numeric_limits<int64_t>::max()};

  const std::string dir = orvtest::makeTestFolder("orvane-settings");
  ASSERT_FALSE(dir.empty());
  ORVLogger& logger = ORVLogger::sharedLogger();
  // The logger is shared by the process, so its configuration is kept here and put back at the
  // end.
  auto previous = logger.logConfig();
  ASSERT_EQ(logger.configWith(std::make_shared<ORVLogConfig>(dir + "/settings.log", 1024, ORVLogLevelInfo)),
            0);
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.variable);
    // A default outside its own range could be in force but could not be set by the host.
    ASSERT_GE(setting.fallback, 1);
    ASSERT_LE(setting.fallback, setting.most);
    for (const auto& [text, value] : texts(setting.most)) {
      SCOPED_TRACE("\"" + text + "\"");
      ASSERT_EQ(setenv(setting.variable, text.c_str(), 1), 0);
      ::testing::internal::CaptureStdout();
      // Three reads give a repeated warning the chance to show up in the captured output.
      for (int read = 0; read < 3; ++read) EXPECT_EQ(setting.get(), value.value_or(setting.fallback));
      // Log lines are written from a queue. Collecting the output before the queue is idle could
      // miss a warning, or let it spill into the next case's capture.
      logger.writeQueue()->waitUntilIdle();
      const std::string console = ::testing::internal::GetCapturedStdout();
      const std::string warning = std::string("ORVLogger(WARN) ");
      const std::string said = std::string(setting.variable) + "=" + text + " is refused: ";
      const size_t at = console.find(said);
      // Silence is expected for accepted texts and also for the empty one, which falls back to the
      // default without being reported as refused.
      if (value || text.empty()) {
        EXPECT_EQ(at, std::string::npos) << console;
      } else {
        ASSERT_NE(at, std::string::npos) << console;
        // Looking backwards from the message, the nearest logger prefix of any level must be the
        // WARN prefix. If the message were logged at another level, the two searches would end at
        // different places.
        EXPECT_EQ(console.rfind(warning, at), console.rfind("ORVLogger(", at)) << console;
        EXPECT_EQ(console.find(said, at + 1), std::string::npos) << "said once: " << console;
      }
    }
    unsetenv(setting.variable);
    EXPECT_EQ(setting.get(), setting.fallback);

    // The limit itself is accepted. Then 3 is stored, so that the refusals below can be seen to
    // leave a value that is not the limit.
    EXPECT_TRUE(setting.set(setting.most));
    EXPECT_EQ(setting.get(), setting.most);
    EXPECT_TRUE(setting.set(3));
    EXPECT_FALSE(setting.set(setting.most + 1));
    for (int64_t refused : refusedValues) EXPECT_FALSE(setting.set(refused)) << refused;
    EXPECT_EQ(setting.get(), 3) << "the value in force stays";
  }
  // The earlier configuration returns before the folder is removed, because the test's
  // configuration points at a log file inside it.
  logger.setLogConfig(previous);
  orvtest::removeTestFolder(dir);
}

}  // namespace
