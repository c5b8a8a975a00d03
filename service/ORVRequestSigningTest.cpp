// Tests of the time parameters, the canonical string, the signature and the
// digests. Digest vectors come from sha256sum/md5sum, not from this code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvane/testing/ORVTesting.h"
#include "service/ORVRequestSigning.h"

namespace {

// Checks the canonical text, the signature, the digests and the time pair against literal expected
// values, so that an error shared by two of the functions still shows. The text and digest
// functions depend on their arguments alone, and their tests need no set-up. The time pair depends
// on the platform clock, so its tests run in a fixture that installs a memory platform, and each
// row sets that clock before asking for a new pair.
TEST(ORVRequestSigningTest, WorkedGameListExampleSignsItsCanonicalString) {
  std::map<std::string, std::string> signedSet = {{"timestamp", "1700000000000"},
                                                  {"expireTime", "1700000030000"},
                                                  {"page", "1"},
                                                  {"limit", "20"},
                                                  {"language", "en"},
                                                  {"appId", "app1"}};
  // The entries above are not in key order; std::map sorts them as it is filled, which puts appId
  // first and timestamp last.
  EXPECT_EQ(orv::canonicalStringFor(signedSet),
            "appId=app1&expireTime=1700000030000&language=en&limit=20&page=1&timestamp=1700000000000");
  EXPECT_EQ(orv::signWithDict(signedSet), "27ac3f219d34817d7a5b87fe2565e5ec18e60855140d08fb3a336d94f76616f2");
}

TEST(ORVRequestSigningTest, CanonicalStringOrdersKeysByByteAndEscapesNothing) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> set;
    const char* canonical;
  };
  // The order follows from the first differing byte: 'Z' (0x5A) is below 'a' (0x61), and "role"
  // comes before "roomId" because 'l' is below 'o' at the third letter. When one key is a prefix
  // of the other, as "page" is of "pageSize", the shorter comes first.
  const Case cases[] = {
      {"empty set", {}, ""},
      {"one entry has no separator", {{"k", "v"}}, "k=v"},
      {"upper case before lower case", {{"alpha", "1"}, {"Zeta", "2"}}, "Zeta=2&alpha=1"},
      {"prefix before longer name", {{"pageSize", "5"}, {"page", "1"}}, "page=1&pageSize=5"},
      {"join order: role before roomId",
       {{"userId", "u"},
        {"timestamp", "t"},
        {"roomId", "r"},
        {"role", "p"},
        {"gameId", "g"},
        {"expireTime", "e"},
        {"appId", "a"}},
       "appId=a&expireTime=e&gameId=g&role=p&roomId=r&timestamp=t&userId=u"},
      {"send order: body second",
       {{"userId", "u"},
        {"timestamp", "t"},
        {"roomId", "r"},
        {"gameId", "g"},
        {"expireTime", "e"},
        {"body", "b"},
        {"appId", "a"}},
       "appId=a&body=b&expireTime=e&gameId=g&roomId=r&timestamp=t&userId=u"},
      {"separators in a value stay", {{"a", "x&b=y"}}, "a=x&b=y"},
      {"non-ASCII as UTF-8 bytes", {{"name", "\xc3\xa9t\xc3\xa9"}}, "name=\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orv::canonicalStringFor(c.set), c.canonical);
    // Hashes the expected literal rather than the computed text, so a signature that took in
    // anything besides the canonical text would fail here.
    EXPECT_EQ(orv::signWithDict(c.set), orv::sha256HashFor(c.canonical));
  }
}

TEST(ORVRequestSigningTest, SignatureCoversOnlyTheCanonicalText) {
  // Two different sets with the same canonical text sign alike: nothing else enters.
  EXPECT_EQ(orv::signWithDict({{"a", "x&b=y"}}), orv::signWithDict({{"a", "x"}, {"b", "y"}}));
  // Both sets above reduce to the text "a=x&b=y", whose digest this is.
  EXPECT_EQ(orv::signWithDict({{"a", "x&b=y"}}),
            "72f8258675b97ff728ed6dad3ddb183691ba484922c71ec709d857f1d21f6309");
  EXPECT_EQ(orv::signWithDict({{"k", "v"}}),
            "9246d2c0e0f213ae2b86ac78a432a55edfd31d07a072331d58763c08d5292212");
  // An empty set has an empty canonical text, so its signature equals the SHA-256 in the empty row
  // of the digest table below.
  EXPECT_EQ(orv::signWithDict({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_NE(orv::signWithDict({{"k", "v"}}), orv::signWithDict({{"k", "V"}}));
}

TEST(ORVRequestSigningTest, DigestsAreLowerCaseHexOfTheBytes) {
  struct Case {
    // A std::string carries its own length, which is what the digest functions go by when they
    // take it as a string_view.
    std::string text;
    const char* sha256;
    const char* md5;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "900150983cd24fb0d6963f7d28e17f72"},
      {"\xc3\xa9", "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c",
       "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string sha = orv::sha256HashFor(c.text);
    std::string md5 = orv::md5HashFor(c.text);
    EXPECT_EQ(sha, c.sha256);
    EXPECT_EQ(md5, c.md5);
    EXPECT_EQ(sha.size(), 64u);
    EXPECT_EQ(md5.size(), 32u);
    EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(md5.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  // A NUL byte is digested, not taken as the end of the text.
  EXPECT_NE(orv::md5HashFor(std::string("a\0b", 3)), orv::md5HashFor("a"));
}

// Puts a clock that the test controls behind orv_timeParam, which reads whichever platform is
// current at the moment of the call.
class ORVTimeParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    ORVPlatform::setCurrent(platform_);
  }
  // Drops the platform that SetUp made current, so its clock does not stay in force for tests that
  // run later in the same process.
  void TearDown() override { ORVPlatform::setCurrent(nullptr); }
  // The same object that was made current, kept so that a test can move the clock after installing
  // it.
  std::shared_ptr<ORVMemoryPlatform> platform_;
};

TEST_F(ORVTimeParamTest, MillisecondsTruncatedAndExpiryThirtySecondsLater) {
  struct Case {
    double seconds;
    const char* timestamp;
    const char* expireTime;
  };
  // 1700000000.9999 s is 1700000000999.9 ms and loses its fraction; rounding would give the next
  // second. Infinity is replaced by the largest 64-bit value less 30000, 18446744073709521615, so
  // that adding the 30000 ms of validity lands exactly on 18446744073709551615 instead of wrapping
  // round to a small number.
  const Case cases[] = {
      {1700000000.0, "1700000000000", "1700000030000"},
      {1700000000.9999, "1700000000999", "1700000030999"},
      {1.0005, "1000", "31000"},
      // Clock readings that have no unsigned millisecond value.
      {-5.0, "0", "30000"},
      {std::nan(""), "0", "30000"},
      {std::numeric_limits<double>::infinity(), "18446744073709521615", "18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    platform_->setSecondsSince1970(c.seconds);
    auto params = orv::orv_timeParam();
    // The size is checked first because operator[] on a map adds an empty entry for a missing
    // name.
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params["timestamp"], c.timestamp);
    EXPECT_EQ(params["expireTime"], c.expireTime);
  }
}

}  // namespace
