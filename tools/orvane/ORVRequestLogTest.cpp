// The request lines of `orvane serve`: the path and query as sent, less every
// value that could authenticate a caller, on one line whatever the client sent.
#include <gtest/gtest.h>

#include "tools/orvane/ORVRequestLog.h"

namespace {

TEST(ORVRequestLogTest, CredentialsOfTheQueryAreMaskedAndTheRestIsKeptAsSent) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* line;
  } cases[] = {
      {"GET", "/games/orvane-bridge.js", 200, "GET /games/orvane-bridge.js 200"},
      {"GET", "/games/g1/index.html?appId=app1&roomId=r%201", 200,
       "GET /games/g1/index.html?appId=app1&roomId=r%201 200"},
      // Any name that speaks of a credential, in any case or encoding.
      {"GET", "/games/g1/index.html?naloToken=secret-1&userId=u1", 200,
       "GET /games/g1/index.html?naloToken=***&userId=u1 200"},
      {"POST", "/cn/v1.0/x?ACCESS_TOKEN=a&sign=b&api%4Bey=c&password=d&timestamp=1", 200,
       "POST /cn/v1.0/x?ACCESS_TOKEN=***&sign=***&api%4Bey=***&password=***&timestamp=1 200"},
      // A value that is an address of its own with a token in its query.
      {"GET", "/games/g1/index.html?events=%2Fevents%3FnaloToken%3Dsecret-2&roomId=r1", 200,
       "GET /games/g1/index.html?events=***&roomId=r1 200"},
      {"GET", "/games/g1/index.html?events=%2Fevents%3FroomId%3Dr1", 200,
       "GET /games/g1/index.html?events=%2Fevents%3FroomId%3Dr1 200"},
      // Empty parts, a name without a value, a query without anything.
      {"GET", "/a?&token&x=", 404, "GET /a?&token&x= 404"},
      {"GET", "/a?", 404, "GET /a? 404"},
      // Control bytes, spaces and bytes beyond ASCII cannot break the line.
      {"GET", "/a\nb c\x1b\xc3\xa9", 400, "GET /a\\x0ab\\x20c\\x1b\\xc3\\xa9 400"},
      {"GE\\T", "/", 405, "GE\\x5cT / 405"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(ORVRequestLogLine(c.method, c.target, c.status), c.line);
  }
}

}  // namespace
