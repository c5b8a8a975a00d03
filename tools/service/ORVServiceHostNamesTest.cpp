// Tests of the host names the service reads: the authority of a public URL
// (which start() refuses when it is not an origin), the name in a Host
// header, loopback addresses, and the names a configuration answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/service/ORVServiceHostNames.h"

namespace {

// Checks the service's host-name helpers from the outside. Three tests run a table of inputs and
// expected results through one function each; the last builds configurations and looks at the list
// of names drawn from them. The tests share no state, so each can run alone. An empty expected
// authority means the text was refused as an origin.
TEST(ORVServiceHostNamesTest, TheAuthorityOfAnOriginAndNoneOfAnythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://games.example.com", "games.example.com"},
      {"https://games.example.com/", "games.example.com"},
      {"http://127.0.0.1:8443", "127.0.0.1:8443"},
      {"https://[::1]:9000", "[::1]:9000"},
      {"https://games.example.com/path", ""},
      {"https://games.example.com?q=1", ""},
      {"https://games.example.com#top", ""},
      {"https://user@games.example.com", ""},
      {"https://games example.com", ""},
      {"https://", ""},
      {"https:///", ""},
      {"ftp://games.example.com", ""},
      {"games.example.com", ""},
      {"", ""},
  };
  for (const auto& [origin, authority] : cases) {
    // All rows share one expectation line, so the trace is what tells which input failed.
    SCOPED_TRACE(origin);
    EXPECT_EQ(orvservice::authorityOf(origin), authority);
  }
}

TEST(ORVServiceHostNamesTest, TheNameOfAHostHeaderWithoutItsPort) {
  // An IPv6 address has colons of its own, so only one after the closing bracket starts a port:
  // "[::1]:8443" gives "[::1]".
  const std::pair<std::string, std::string> cases[] = {
      {"localhost:8080", "localhost"},
      {"localhost", "localhost"},
      {"127.0.0.1:1", "127.0.0.1"},
      {"[::1]:8443", "[::1]"},
      {"[::1]", "[::1]"},
      {"[::1", "[::1"},  // no closing bracket: taken as it stands
      {"", ""},
  };
  for (const auto& [header, name] : cases) {
    SCOPED_TRACE(header);
    EXPECT_EQ(orvservice::hostNameOf(header), name);
  }
}

TEST(ORVServiceHostNamesTest, LoopbackAddressesAndNames) {
  const std::pair<std::string, bool> cases[] = {
      {"localhost", true}, {"127.0.0.1", true}, {"127.255.0.9", true},        {"::1", true},
      {"[::1]", true},     {"0.0.0.0", false},  {"128.0.0.1", false},         {"::", false},
      {"[::]", false},     {"10.0.0.1", false}, {"localhost.example", false}, {"", false},
      {"[", false},        {"[]", false},
  };
  for (const auto& [host, loopback] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(orvservice::isLoopback(host), loopback);
  }
}

TEST(ORVServiceHostNamesTest, AConfigurationAnswersItsOwnNamesOnly) {
  auto has = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // `host` is left at its default here, so the loopback names expected below depend on that
  // default being a loopback address.
  ORVGameServiceConfig loopback;
  loopback.hostNames = {"service.test"};
  loopback.publicUrl = "https://games.example.com:8443/";
  std::vector<std::string> names = orvservice::answeredHostNames(loopback);
  for (const char* name : {"service.test", "games.example.com", "127.0.0.1", "localhost", "[::1]"}) {
    EXPECT_TRUE(has(names, name)) << name;
  }

  ORVGameServiceConfig v6;
  // A Host header writes an IPv6 address in brackets, so the bare address set here must be listed
  // as "[::1]" to match.
  v6.host = "::1";
  names = orvservice::answeredHostNames(v6);
  EXPECT_TRUE(has(names, "[::1]"));
  EXPECT_FALSE(has(names, "::1"));

  // Only a loopback address brings the loopback names with it.
  ORVGameServiceConfig wide;
  wide.host = "192.0.2.7";
  wide.allowNonLoopback = true;
  names = orvservice::answeredHostNames(wide);
  // Comparing the whole list also catches a name too many or one listed twice.
  EXPECT_EQ(names, std::vector<std::string>{"192.0.2.7"});
}

}  // namespace
