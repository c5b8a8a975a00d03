// Tests of the address parser on the inputs that trip parsers up (the user
// part, IP literals and numbers, ports, slashes, dot segments, escapes), of
// origins and the loopback rule, and of percent-encoding.
#include <gtest/gtest.h>

#include "util/ORVUrl.h"

namespace {

struct Parts {
  std::string scheme;
  std::optional<std::string> user;
  std::string host;
  std::optional<uint16_t> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::string text;
};

TEST(ORVUrlTest, ParsesThePartsAsTheTransportReadsThem) {
  const std::optional<std::string> none;
  struct Case {
    const char* url;
    Parts parts;
  } cases[] = {
      {"https://game.example/g1/index.html?room=r1#top",
       {"https", none, "game.example", std::nullopt, "/g1/index.html", "room=r1", "top",
        "https://game.example/g1/index.html?room=r1#top"}},
      {"HTTPS://Games.EXAMPLE:443/x",
       {"https", none, "Games.EXAMPLE", 443, "/x", none, none, "https://Games.EXAMPLE:443/x"}},
      // The host is the one after the user part, which ends at the first "@".
      {"http://127.0.0.1:18431@198.51.100.7/x",
       {"http", "127.0.0.1:18431", "198.51.100.7", std::nullopt, "/x", none, none,
        "http://127.0.0.1:18431@198.51.100.7/x"}},
      {"http://@host/", {"http", "", "host", std::nullopt, "/", none, none, "http://@host/"}},
      {"http://[::1]:8080/g1", {"http", none, "[::1]", 8080, "/g1", none, none, "http://[::1]:8080/g1"}},
      {"http://[0:0:0:0:0:0:0:1]/", {"http", none, "[::1]", std::nullopt, "/", none, none, "http://[::1]/"}},
      {"http://[::ffff:127.0.0.1]/",
       {"http", none, "[::ffff:127.0.0.1]", std::nullopt, "/", none, none, "http://[::ffff:127.0.0.1]/"}},
      {"http://[1:0:0:2:0:0:0:3]/",
       {"http", none, "[1:0:0:2::3]", std::nullopt, "/", none, none, "http://[1:0:0:2::3]/"}},
      // IPv4 addresses the resolver reads in short, hexadecimal or octal forms.
      {"http://127.1/", {"http", none, "127.0.0.1", std::nullopt, "/", none, none, "http://127.0.0.1/"}},
      {"http://0x7f.1/", {"http", none, "127.0.0.1", std::nullopt, "/", none, none, "http://127.0.0.1/"}},
      {"http://017700000001/",
       {"http", none, "127.0.0.1", std::nullopt, "/", none, none, "http://127.0.0.1/"}},
      {"http://127.0.0.%31/",
       {"http", none, "127.0.0.1", std::nullopt, "/", none, none, "http://127.0.0.1/"}},
      // Numbers out of range, or too many of them, make a name.
      {"http://256.1.1.1/", {"http", none, "256.1.1.1", std::nullopt, "/", none, none, "http://256.1.1.1/"}},
      {"http://1.2.3.4.5/", {"http", none, "1.2.3.4.5", std::nullopt, "/", none, none, "http://1.2.3.4.5/"}},
      {"http://127.0.0.1.example.com/",
       {"http", none, "127.0.0.1.example.com", std::nullopt, "/", none, none,
        "http://127.0.0.1.example.com/"}},
      // One to three slashes, a ":" without a number, an empty query or fragment.
      {"http:/127.0.0.1/x",
       {"http", none, "127.0.0.1", std::nullopt, "/x", none, none, "http://127.0.0.1/x"}},
      {"http://x.example:/p",
       {"http", none, "x.example", std::nullopt, "/p", none, none, "http://x.example/p"}},
      {"http://x.example:080/", {"http", none, "x.example", 80, "/", none, none, "http://x.example:80/"}},
      {"https://a.example?#",
       {"https", none, "a.example", std::nullopt, "/", "", none, "https://a.example/"}},
      {"http://x/?a#b?c#d", {"http", none, "x", std::nullopt, "/", "a", "b?c#d", "http://x/?a#b?c#d"}},
      // Dot segments resolve; escaped dots are no step.
      {"https://a.example/a/./b/../../c",
       {"https", none, "a.example", std::nullopt, "/c", none, none, "https://a.example/c"}},
      {"https://a.example/a/b/..",
       {"https", none, "a.example", std::nullopt, "/a/", none, none, "https://a.example/a/"}},
      {"https://a.example/%2E%2E/x",
       {"https", none, "a.example", std::nullopt, "/%2E%2E/x", none, none, "https://a.example/%2E%2E/x"}},
      {"file:///etc/passwd",
       {"file", none, "", std::nullopt, "/etc/passwd", none, none, "file:///etc/passwd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<ORVUrl> url = ORVUrl::parse(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, c.parts.scheme);
    EXPECT_EQ(url->user, c.parts.user);
    EXPECT_EQ(url->host, c.parts.host);
    EXPECT_EQ(url->port, c.parts.port);
    EXPECT_EQ(url->path, c.parts.path);
    EXPECT_EQ(url->query, c.parts.query);
    EXPECT_EQ(url->fragment, c.parts.fragment);
    EXPECT_EQ(url->text(), c.parts.text);
  }
}

TEST(ORVUrlTest, RefusesWhatTheTransportRefuses) {
  const std::string refused[] = {
      "",
      "not a url",
      " javascript:alert(1)",
      "javascript:alert(1)",
      "about:blank",
      "data:text/html,x",
      "https://svc orvane.test/x",
      "http://x.example/p q",
      "http://x.example/\x7f",
      "http://x.example/a\tb",
      std::string("https://svc.orvane.test/\0x", 25),
      "http:////x.example/",
      "https:x.example/y",
      "http:///",
      "http://:80/",
      "http://x.example:65536/",
      "http://x.example:8a/",
      "http://host:80:90/",
      "http://a@b@c/",
      "http://ho%2Fst/",
      "http://ho%00st/",
      "https://a.example\\b/",
      "http://[::1/",
      "http://[::1]x/",
      "http://[]/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://[1::2::3]/",
      "http://[:1]/",
      "http://[1:]/",
      "http://[::01.2.3.4]/",
      "http://[12345::]/",
      "file://elsewhere/etc",
      // A web engine ends the authority at a backslash: these name another host there.
      "http://evil.example\\@127.0.0.1/",
      "http://evil.example:80\\@127.0.0.1/",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ORVUrl::parse(text)) << ORVUrl::parse(text)->text();
  }
}

TEST(ORVUrlTest, AnOriginIsLowerCaseWithoutTheDefaultPort) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  } cases[] = {
      {"HTTPS://Games.EXAMPLE:443/x", "https://games.example"},
      {"https://games.example:8443/x", "https://games.example:8443"},
      {"http://localhost:80/", "http://localhost"},
      {"http://localhost:443/", "http://localhost:443"},
      {"http://[::1]:8080/g1", "http://[::1]:8080"},
      {"https://games.example@evil.example/x", "https://evil.example"},
      {"ftp://files.example/x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<ORVUrl> url = ORVUrl::parse(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->origin(), c.origin);
  }
}

TEST(ORVUrlTest, LoopbackIsLocalhostThe127NetworkAndIpv6One) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"[::1]", true},
      {"::1", true},
      {"[::2]", false},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"localhost.example", false},
      {"127.0.0.1.example", false},
      {"[::ffff:127.0.0.1]", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(orv::isLoopbackHost(c.host), c.loopback);
  }
  // A host is judged in the form the parser leaves it.
  EXPECT_TRUE(orv::isLoopbackHost(ORVUrl::parse("http://0x7f.1/")->host));
  EXPECT_TRUE(orv::isLoopbackHost(ORVUrl::parse("http://[0::1]/")->host));
}

TEST(ORVUrlTest, PercentEncodingKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    std::string encoded;
    std::string segment;
  } cases[] = {
      {"aZ0-_.~", "aZ0-_.~", "aZ0-_.~"},
      {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e", "a%2Fb%3Fc%23d%25e"},
      {"a b&c=d+", "a%20b%26c%3Dd%2B", "a%20b%26c%3Dd%2B"},
      {"\xc3\xa9\r\n", "%C3%A9%0D%0A", "%C3%A9%0D%0A"},
      {std::string("\0", 1), "%00", "%00"},
      {".", ".", "%2E"},
      {"..", "..", "%2E%2E"},
      {"...", "...", "..."},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(orv::percentEncode(c.text), c.encoded);
    EXPECT_EQ(orv::percentEncodePathSegment(c.text), c.segment);
    EXPECT_EQ(orv::percentDecode(c.encoded), c.text);
  }
  EXPECT_EQ(orv::percentDecode("100%"), "100%");
  EXPECT_EQ(orv::percentDecode("%zz%4"), "%zz%4");
  EXPECT_EQ(orv::queryOf({{"a&b", "c=d e"}, {"n", ""}}), "a%26b=c%3Dd%20e&n=");
}

TEST(ORVUrlTest, LineBreaksAndNulCannotBeHeaderText) {
  EXPECT_FALSE(orv::holdsLineBreakOrNul("application/json; charset=utf-8"));
  for (const std::string& text : {std::string("a\rb"), std::string("a\nb"), std::string("a\0b", 3)}) {
    EXPECT_TRUE(orv::holdsLineBreakOrNul(text));
  }
}

}  // namespace
