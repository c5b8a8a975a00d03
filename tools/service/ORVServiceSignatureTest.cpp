// Tests of the service's own signature check against vectors from
// sha256sum/md5sum, so that it stands as an independent judge of the client.
#include <gtest/gtest.h>

#include "tools/service/ORVServiceSignature.h"

namespace {

// Checks the text to be signed apart from its digest, so that a failure tells a wrong order or
// joining from wrong hashing. The expected digests are fixed values, not computed by the code
// under test.
TEST(ORVServiceSignatureTest, RecomputesKnownSignaturesAndDigests) {
  std::map<std::string, std::string> gameList = {{"timestamp", "1700000000000"},
                                                 {"expireTime", "1700000030000"},
                                                 {"page", "1"},
                                                 {"limit", "20"},
                                                 {"language", "en"},
                                                 {"appId", "app1"}};
  EXPECT_EQ(orvservice::canonicalText(gameList),
            "appId=app1&expireTime=1700000030000&language=en&limit=20&page=1&timestamp=1700000000000");
  EXPECT_EQ(orvservice::expectedSignature(gameList),
            "27ac3f219d34817d7a5b87fe2565e5ec18e60855140d08fb3a336d94f76616f2");
  // No parameters still give a digest, that of zero bytes; an empty result would mean the digest
  // failed.
  EXPECT_EQ(orvservice::expectedSignature({}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The text digested here is "k=v".
  EXPECT_EQ(orvservice::expectedSignature({{"k", "v"}}),
            "9246d2c0e0f213ae2b86ac78a432a55edfd31d07a072331d58763c08d5292212");
  // Byte order puts the capital "Z" before "a", and "page" before the longer "pageSize".
  EXPECT_EQ(orvservice::canonicalText({{"alpha", "1"}, {"Zeta", "2"}, {"page", "3"}, {"pageSize", "4"}}),
            "Zeta=2&alpha=1&page=3&pageSize=4");
  EXPECT_EQ(orvservice::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The body is digested byte for byte, so even an added space would change the result.
  EXPECT_EQ(orvservice::md5Hex("{\"giftId\":\"rose\",\"count\":3}"), "ff582d63fa3d5628982319b6c8ba3617");
}

}  // namespace
