// The keychain record's text: what earlier versions of the file and Qt
// keychains stored must read back, and be written again, byte for byte;
// anything else reads as no record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/securestore/ORVKeychainRecord.h"

// Runs every test once per ValueMember, so the texts of both stores meet the same expectations.
// Texts are written with "$V" where the value member's name belongs; withMember() fills it in just
// before a text is decoded or compared. The tests then check that stored texts survive decoding
// and encoding unchanged, that a record written with the other member is refused, and that a
// single defect is enough to refuse a text. PrintTo() stands outside the unnamed namespace because
// GoogleTest finds it through the namespace of its argument's type.
inline void PrintTo(ORVKeychainRecord::ValueMember member, std::ostream* out) {
  *out << (member == ORVKeychainRecord::ValueMember::kData ? "data" : "value");
}

namespace {

using Member = ORVKeychainRecord::ValueMember;

// Spelled out again here, so that renaming the member in the encoder and decoder together would
// still break the byte comparison.
const char* memberName(Member member) { return member == Member::kData ? "data" : "value"; }

// `pattern` with every "$V" replaced by the value member's name.
std::string withMember(std::string pattern, Member member) {
  // The search resumes where the name was just put in; neither name contains "$V", so each pass
  // leaves one fewer and the loop ends.
  for (size_t at = pattern.find("$V"); at != std::string::npos; at = pattern.find("$V", at)) {
    pattern.replace(at, 2, memberName(member));
  }
  return pattern;
}

// The record has no operator== of its own, so its fields are compared here. Item order counts, and
// the size check first keeps index i valid in both lists.
bool sameItems(const ORVKeychainRecord& a, const ORVKeychainRecord& b) {
  if (a.service != b.service || a.items.size() != b.items.size()) return false;
  for (size_t i = 0; i < a.items.size(); ++i) {
    if (a.items[i].account != b.items[i].account || a.items[i].accessible != b.items[i].accessible ||
        a.items[i].data != b.items[i].data) {
      return false;
    }
  }
  return true;
}

class ORVKeychainRecordTest : public ::testing::TestWithParam<Member> {};

// Texts as the stores have always written them: members in name order, no spaces.
TEST_P(ORVKeychainRecordTest, StoredTextsReadAndAreWrittenAgainByteForByte) {
  const Member member = GetParam();
  // Each text is paired with the record it must mean. "AP8Q" is the bytes 00 FF 10, which covers a
  // zero byte and one above ASCII; account "z" ahead of "a" shows that items are not sorted,
  // although the members within each are.
  const struct {
    const char* name;
    std::string text;
    ORVKeychainRecord record;
  } cases[] = {
      {"one item",
       R"({"format":"orvane-keychain","items":[{"accessible":"afterFirstUnlock","account":"key","$V":"dmFsdWU="}],"service":"svc","version":1})",
       {"svc", {{"key", ORVKeychainAccessibility::AfterFirstUnlock, {'v', 'a', 'l', 'u', 'e'}}}}},
      {"no items", R"({"format":"orvane-keychain","items":[],"service":"","version":1})", {"", {}}},
      {"an empty value, when unlocked, text beyond ASCII",
       "{\"format\":\"orvane-keychain\",\"items\":[{\"accessible\":\"whenUnlocked\",\"account\":"
       "\"caf\xC3\xA9\","
       "\"$V\":\"\"}],\"service\":\"a/b \\\"c\\\"\",\"version\":1}",
       {"a/b \"c\"", {{"caf\xC3\xA9", ORVKeychainAccessibility::WhenUnlocked, {}}}}},
      {"items in the order added, any bytes",
       R"({"format":"orvane-keychain","items":[{"accessible":"afterFirstUnlock","account":"z","$V":"AP8Q"},)"
       R"({"accessible":"afterFirstUnlock","account":"a","$V":"AQID"}],"service":"com.orvane.demo","version":1})",
       {"com.orvane.demo",
        {{"z", ORVKeychainAccessibility::AfterFirstUnlock, {0x00, 0xFF, 0x10}},
         {"a", ORVKeychainAccessibility::AfterFirstUnlock, {1, 2, 3}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = withMember(c.text, member);
    auto read = ORVKeychainRecord::decode(text, member);
    // Must stop the test on failure, since the next lines dereference the result.
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(sameItems(*read, c.record));
    // Encoding the expected record tests the writer without relying on decode(); the line after it
    // tests the full round trip.
    EXPECT_EQ(c.record.encode(member), text);
    EXPECT_EQ(read->encode(member), text);
  }
}

// Each store reads its own member only: a record of the other store's form
// is not taken for one of its own.
TEST_P(ORVKeychainRecordTest, TheOtherStoresValueMemberIsNotRead) {
  const Member member = GetParam();
  const Member other = member == Member::kData ? Member::kValue : Member::kData;
  // The record needs an item: without one its text would hold no value member and would read under
  // either.
  const ORVKeychainRecord record{"svc", {{"key", ORVKeychainAccessibility::AfterFirstUnlock, {'v'}}}};
  EXPECT_EQ(ORVKeychainRecord::decode(record.encode(other), member), std::nullopt);
  // The same record read with its own member shows that the refusal above came from the member's
  // name alone.
  auto own = ORVKeychainRecord::decode(record.encode(member), member);
  ASSERT_TRUE(own.has_value());
  EXPECT_TRUE(sameItems(*own, record));
}

// A member order or spacing of another writer still reads; a record damaged
// anywhere reads as none, whatever its members' types.
TEST_P(ORVKeychainRecordTest, DamagedTextReadsAsNoRecord) {
  const Member member = GetParam();
  const std::string item = R"({"account":"key","accessible":"afterFirstUnlock","$V":"dmFsdWU="})";
  auto record = [](const std::string& items) {
    return R"({ "version": 1, "service": "svc", "format": "orvane-keychain", "items": [)" + items + "] }";
  };
  // The undamaged text has to read first; otherwise the cases below could be refused for a reason
  // they all share.
  ASSERT_TRUE(ORVKeychainRecord::decode(withMember(record(item), member), member).has_value());
  // Each case aims at one check. The cut at 40 characters falls inside the name "format". The
  // binary text gives its length because it starts with a zero byte. An empty "$V" value is valid,
  // so those cases fail only for the member they name. In the raw string, \n is a JSON escape that
  // becomes one real line break, making the value 9 characters long, which is not a multiple of
  // four.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "this is not a keychain"},
      {"cut short", record(item).substr(0, 40)},
      {"binary", std::string("\x00\xFF\xFE{\x01", 5)},
      {"an array", "[1,2,3]"},
      {"text after the record", record(item) + "x"},
      {"other format", R"({"format":"x","version":1,"service":"svc","items":[]})"},
      {"format a number", R"({"format":7,"version":1,"service":"svc","items":[]})"},
      {"no format", R"({"version":1,"service":"svc","items":[]})"},
      {"newer version", R"({"format":"orvane-keychain","version":2,"service":"svc","items":[]})"},
      {"version as text", R"({"format":"orvane-keychain","version":"1","service":"svc","items":[]})"},
      {"version a fraction", R"({"format":"orvane-keychain","version":1.0,"service":"svc","items":[]})"},
      {"service a number", R"({"format":"orvane-keychain","version":1,"service":3,"items":[]})"},
      {"no service", R"({"format":"orvane-keychain","version":1,"items":[]})"},
      {"items not a list", R"({"format":"orvane-keychain","version":1,"service":"svc","items":{}})"},
      {"an item not an object", record("[]")},
      {"no account", record(R"({"accessible":"afterFirstUnlock","$V":""})")},
      {"account a number", record(R"({"account":1,"accessible":"afterFirstUnlock","$V":""})")},
      {"no accessibility", record(R"({"account":"key","$V":""})")},
      {"accessibility a number", record(R"({"account":"key","accessible":1,"$V":""})")},
      {"unknown accessibility", record(R"({"account":"key","accessible":"always","$V":""})")},
      {"no value", record(R"({"account":"key","accessible":"afterFirstUnlock"})")},
      {"value a number", record(R"({"account":"key","accessible":"afterFirstUnlock","$V":7})")},
      {"value not base64", record(R"({"account":"key","accessible":"afterFirstUnlock","$V":"@@@@"})")},
      {"value unpadded", record(R"({"account":"key","accessible":"afterFirstUnlock","$V":"dmFsdWU"})")},
      {"value with a line break",
       record(R"({"account":"key","accessible":"afterFirstUnlock","$V":"dmFs\ndWU="})")},
      {"padding inside the value",
       record(R"({"account":"key","accessible":"afterFirstUnlock","$V":"dm==dWU="})")},
      {"account twice", record(item + "," + item)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Texts without "$V" pass through withMember() unchanged, so they are tried as they stand with
    // both members.
    EXPECT_EQ(ORVKeychainRecord::decode(withMember(c.text, member), member), std::nullopt);
  }
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must differ
// between parameters.
std::string memberCaseName(const ::testing::TestParamInfo<Member>& info) {
  return info.param == Member::kData ? "FileData" : "QtValue";
}

// The members are listed by hand, so a new ValueMember is tested only once it is added here and to
// the helpers that choose between two names.
INSTANTIATE_TEST_SUITE_P(Stores, ORVKeychainRecordTest, ::testing::Values(Member::kData, Member::kValue),
                         memberCaseName);

}  // namespace
