// The request lines of `orvane serve`: the path and query as sent, less every
// value that could authenticate a caller, on one line whatever the client sent.
#include <gtest/gtest.h>

#include <chrono>

#include "tools/orvane/ORVRequestLog.h"

namespace {

TEST(ORVRequestLogTest, CredentialsOfTheTargetAreMaskedAndTheRestIsKeptAsSent) {
  struct Case {
    const char* target;
    const char* masked;
  } cases[] = {
      {"/games/orvane-bridge.js", "/games/orvane-bridge.js"},
      {"/games/g1/index.html?appId=app1&roomId=r%201", "/games/g1/index.html?appId=app1&roomId=r%201"},
      // Any name that speaks of a credential, in any case or encoding.
      {"/games/g1/index.html?naloToken=secret-1&userId=u1", "/games/g1/index.html?naloToken=***&userId=u1"},
      {"/cn/v1.0/x?ACCESS_TOKEN=a&sign=b&api%4Bey=c&password=d&timestamp=1",
       "/cn/v1.0/x?ACCESS_TOKEN=***&sign=***&api%4Bey=***&password=***&timestamp=1"},
      {"/a?jwt=e.f.g&Bearer=h&pwd=i&user=j", "/a?jwt=***&Bearer=***&pwd=***&user=j"},
      // A value that is an address of its own with a credential in its query.
      {"/games/g1/index.html?events=%2Fevents%3FnaloToken%3Dsecret-2&roomId=r1",
       "/games/g1/index.html?events=***&roomId=r1"},
      {"/games/g1/index.html?events=%2Fevents%3FroomId%3Dr1",
       "/games/g1/index.html?events=%2Fevents%3FroomId%3Dr1"},
      // Parameters of a path segment.
      {"/games/g1;token=s3/index.html;v=2", "/games/g1;token=***/index.html;v=2"},
      {"/a;jsessionid=x;lang=en/b", "/a;jsessionid=***;lang=en/b"},
      {"/a;;x", "/a;;x"},
      // Empty parts, a name without a value, a query without anything.
      {"/a?&token&x=", "/a?&token&x="},
      {"/a?", "/a?"},
      // Control bytes, spaces and bytes beyond ASCII cannot break the line.
      {"/a\nb c\x1b\xc3\xa9", "/a\\x0ab\\x20c\\x1b\\xc3\\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(ORVMaskedTarget(c.target), c.masked);
  }
}

TEST(ORVRequestLogTest, ALineHasTheTimeTheClientTheAnswersCodesAndTheDuration) {
  ORVAnsweredRequest answered;
  answered.at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798985400123));
  answered.client = "127.0.0.1";
  answered.method = "POST";
  answered.target = "/cn/x?sign=s";
  answered.status = 200;
  answered.code = 10003;
  answered.duration = std::chrono::microseconds(1460);
  EXPECT_EQ(ORVRequestLogLine(answered),
            "2027-01-03T14:10:00.123Z 127.0.0.1 POST /cn/x?sign=*** 200 code=10003 1.5ms");
  answered.code.reset();
  answered.client.clear();
  answered.method = "GE\\T";
  answered.status = 405;
  EXPECT_EQ(ORVRequestLogLine(answered), "2027-01-03T14:10:00.123Z - GE\\x5cT /cn/x?sign=*** 405 1.5ms");
}

}  // namespace
