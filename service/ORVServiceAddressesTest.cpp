// Tests of the service addresses: the caller's endpoint, the four templates, absent
// values, and ids that must stay single path segments.
#include <gtest/gtest.h>

#include "service/ORVServiceAddresses.h"
#include "util/ORVUrl.h"

namespace {

// Builds addresses from the fixture's caller and compares them with literal text, sending the room
// operations through one table so that each gets the same checks. The last test works backwards:
// it parses the address, cuts its path at the slashes and decodes each piece, which must give back
// the ids that went in. Tests may change the caller freely, since gtest makes a new fixture for
// each.
constexpr const char kProd[] = "https://prod.orvane.test";
// The port shows that the endpoint is taken whole, not just its host.
constexpr const char kTest[] = "https://test.orvane.test:8443";
// The ids here must match SetUp's appId and the "g1", "r1", "u1" passed by the tests.
constexpr const char kRoomPath[] = "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1";

class ORVServiceAddressesTest : public ::testing::Test {
 protected:
  // The token, uid and log class stay unset because no address depends on them.
  void SetUp() override {
    caller_.endpoint = kProd;
    caller_.appId = "app1";
  }

  ORVCallerSnapshot caller_;
};

using RoomAddress = std::optional<std::string> (*)(const ORVCallerSnapshot&,
                                                   const std::optional<std::string>&,
                                                   const std::optional<std::string>&,
                                                   const std::optional<std::string>&);
struct RoomOperation {
  const char* name;
  RoomAddress build;
  const char* suffix;
};
const RoomOperation kRoomOperations[] = {
    {"join", &orv::url_joinGameWithGameId, "/join"},
    {"gift", &orv::url_sendGiftWithGameId, "/send/gift"},
    {"barrage", &orv::url_sendBarrageWithGameId, "/send/barrage"},
};

TEST_F(ORVServiceAddressesTest, TheCallersEndpointStartsEveryAddress) {
  EXPECT_EQ(orv::url_gamelist(caller_), std::string(kProd) + "/cn/v1.0/projects/app1/game-service/games");
  caller_.endpoint = kTest;
  // The same caller with a new endpoint: nothing may be remembered from the call before.
  EXPECT_EQ(orv::url_gamelist(caller_), std::string(kTest) + "/cn/v1.0/projects/app1/game-service/games");
  for (const RoomOperation& op : kRoomOperations) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.build(caller_, "g1", "r1", "u1"), std::string(kTest) + kRoomPath + op.suffix);
  }
  // Composing the address by hand must agree with url_sendGiftWithGameId.
  EXPECT_EQ(orv::serviceAddress(caller_, orv::roomUserPath("g1", "r1", "u1", {"send", "gift"})),
            std::string(kTest) + kRoomPath + "/send/gift");
}

TEST_F(ORVServiceAddressesTest, NoAppIdGivesNoAddress) {
  caller_.appId = std::nullopt;
  EXPECT_EQ(orv::url_gamelist(caller_), std::nullopt);
  EXPECT_EQ(orv::serviceAddress(caller_, {"g1"}), std::nullopt);
  // All three ids are given, so only the missing project can be the cause of no address.
  for (const RoomOperation& op : kRoomOperations)
    EXPECT_EQ(op.build(caller_, "g1", "r1", "u1"), std::nullopt);
}

TEST_F(ORVServiceAddressesTest, AnyAbsentIdGivesNoAddressAnEmptyOneAnEmptySegment) {
  for (const RoomOperation& op : kRoomOperations) {
    SCOPED_TRACE(op.name);
    // Each of these calls leaves out one id and gives the other two, which proves every id is
    // required by itself.
    EXPECT_EQ(op.build(caller_, std::nullopt, "r1", "u1"), std::nullopt);
    EXPECT_EQ(op.build(caller_, "g1", std::nullopt, "u1"), std::nullopt);
    EXPECT_EQ(op.build(caller_, "g1", "r1", std::nullopt), std::nullopt);
    auto address = op.build(caller_, "g1", "", "u1");
    ASSERT_TRUE(address);
    EXPECT_NE(address->find("/games/g1/rooms//users/u1" + std::string(op.suffix)), std::string::npos)
        << *address;
  }
  // The project id follows the same rule as the others: empty is present, absent is not.
  caller_.appId = "";
  EXPECT_EQ(orv::url_gamelist(caller_), std::string(kProd) + "/cn/v1.0/projects//game-service/games");
}

// The path of `url` as the transport reads it, or none (with the query or fragment it has).
struct ParsedUrl {
  std::string path;
  bool hasQuery = false;
  bool hasFragment = false;
};
std::optional<ParsedUrl> parse(const std::string& url) {
  std::optional<ORVUrl> parsed = ORVUrl::parse(url);
  if (!parsed) return std::nullopt;
  return ParsedUrl{parsed->path, parsed->query.has_value(), parsed->fragment.has_value()};
}

// Splits before decoding. In the other order an escaped slash would become a separator, and the id
// "a/b" would come back as two segments.
std::vector<std::string> decodedSegments(const std::string& path) {
  std::vector<std::string> segments;
  // Skips the leading "/", which would otherwise yield an empty first segment.
  size_t start = 1;
  for (;;) {
    size_t slash = path.find('/', start);
    // Empty pieces are kept: "/a//b" gives "a", "" and "b".
    segments.push_back(orv::percentDecode(
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start)));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

TEST_F(ORVServiceAddressesTest, EveryIdStaysOneSegmentOfThePath) {
  const std::string hostile[] = {"a/b",  "x?admin=1",         "top#frag",    "..", ".",        "a b",
                                 "100%", "\xc3\xa9t\xc3\xa9", "line\nbreak", "",   "../../etc"};
  for (const std::string& id : hostile) {
    SCOPED_TRACE(id);
    // The project id takes the same text, so it is tested in all four places that hold an id.
    caller_.appId = id;
    auto address = orv::url_joinGameWithGameId(caller_, id, id, id);
    ASSERT_TRUE(address);
    auto parsed = parse(*address);
    ASSERT_TRUE(parsed) << *address;
    EXPECT_FALSE(parsed->hasQuery);
    EXPECT_FALSE(parsed->hasFragment);
    // Twelve segments in all. An id that split the path or stepped up in it would change their
    // number or order.
    std::vector<std::string> expected = {"cn",    "v1.0", "projects", id, "game-service", "games", id,
                                         "rooms", id,     "users",    id, "join"};
    EXPECT_EQ(decodedSegments(parsed->path), expected) << parsed->path;
  }
}

}  // namespace
