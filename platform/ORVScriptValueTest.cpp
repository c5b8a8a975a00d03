// The value tree of page messages: its JSON text, the values that have none,
// and strict reading of JSON text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "orvane/ORVScriptValue.h"

namespace {

using V = ORVScriptValue;

TEST(ORVScriptValueTest, WritesCompactJsonInMemberOrder) {
  struct Case {
    const char* what;
    V value;
    const char* json;
  } cases[] = {
      {"integral number without fraction", V::object({{"n", V::number(3)}}), R"({"n":3})"},
      {"fraction kept", V::number(2.5), "2.5"},
      {"negative zero as zero", V::number(-0.0), "0"},
      {"beyond 64 bits stays a double", V::number(1e300), "1e+300"},
      {"empty object", V::object(), "{}"},
      {"member order kept", V::object({{"b", V::number(1)}, {"a", V::number(2)}}), R"({"b":1,"a":2})"},
      {"nested whole",
       V::object({{"a", V::array({V::number(1), V::object({{"b", V()}}), V::boolean(false)})},
                  {"s", V::string("x")}}),
       R"({"a":[1,{"b":null},false],"s":"x"})"},
      {"escapes only what JSON needs", V::string("q\"b\\c\n\x01 \xC3\xA9/"),
       "\"q\\\"b\\\\c\\n\\u0001 \xC3\xA9/\""},
      {"a repeated member replaces in place",
       V::object({{"a", V::number(1)}, {"b", V::number(2)}, {"a", V::number(3)}}), R"({"a":3,"b":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value.jsonText(), std::optional<std::string>(c.json));
  }
}

// Objects built from parallel lists, small and large: a repeated name replaces
// the earlier member in place either way, and names are escaped like strings.
TEST(ORVScriptValueTest, LargeObjectsAndEscapedNamesWriteLikeSmallOnes) {
  for (int members : {3, 16, 17, 40}) {
    SCOPED_TRACE(members);
    std::vector<std::string> keys;
    std::vector<V> values;
    std::string expected = "{";
    for (int i = 0; i < members; ++i) {
      keys.push_back("k" + std::to_string(i));
      values.push_back(V::number(i));
    }
    keys.push_back("k1");  // repeated: replaces member 1, keeps its place
    values.push_back(V::string("again"));
    for (int i = 0; i < members; ++i) {
      if (i > 0) expected += ",";
      expected += "\"k" + std::to_string(i) + "\":" + (i == 1 ? std::string("\"again\"") : std::to_string(i));
    }
    expected += "}";
    EXPECT_EQ(V::object(keys, values).jsonText(), std::optional<std::string>(expected));
  }
  EXPECT_EQ(V::object({{"a\"b\n\xC3\xA9", V::number(1)}}).jsonText(),
            std::optional<std::string>("{\"a\\\"b\\n\xC3\xA9\":1}"));
  std::string whyNot;
  EXPECT_EQ(V::object({{"\xFF", V::number(1)}}).jsonText(&whyNot), std::nullopt);
  EXPECT_FALSE(whyNot.empty());
}

TEST(ORVScriptValueTest, ValuesWithoutJsonFormGiveNoTextAndAReason) {
  V deep = V::number(1);
  for (int i = 0; i < 600; ++i) deep = V::array({deep});
  struct Case {
    const char* what;
    V value;
  } cases[] = {
      {"NaN", V::object({{"x", V::number(std::nan(""))}})},
      {"infinity deep inside", V::object({{"a", V::array({V::number(1), V::number(HUGE_VAL)})}})},
      {"string that is not UTF-8", V::object({{"s", V::string("\xFF\xFE")}})},
      {"opaque value", V::object({{"f", V::opaque("a function")}})},
      {"nested too deeply", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string whyNot;
    EXPECT_EQ(c.value.jsonText(&whyNot), std::nullopt);
    EXPECT_FALSE(whyNot.empty());
  }
}

TEST(ORVScriptValueTest, ReadsStrictJsonText) {
  for (const char* text : {"3", "\"x\"", "null", R"({"a":[1,{"b":null}],"c":"d"})", " [true] "}) {
    SCOPED_TRACE(text);
    std::optional<V> value = V::fromJsonText(text);
    ASSERT_TRUE(value);
    // Written back, it is the same value in compact form.
    std::string compact = text;
    compact.erase(std::remove(compact.begin(), compact.end(), ' '), compact.end());
    EXPECT_EQ(value->jsonText(), compact);
  }
  for (const char* text : {"", "{'a':1}", R"({"a":1} x)", "/*c*/{}", "NaN", "{\"s\":\"\xFF\"}", "[1,]"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(V::fromJsonText(text), std::nullopt);
  }
}

TEST(ORVScriptValueTest, MembersAreFoundByWholeName) {
  V body = V::object({{"key", V::string("k")}, {"jsonObject", V::object()}});
  ASSERT_NE(body.member("key"), nullptr);
  EXPECT_EQ(body.member("key")->stringValue(), "k");
  EXPECT_EQ(body.member("Key"), nullptr);
  EXPECT_EQ(body.member("ke"), nullptr);
  EXPECT_EQ(V::array({V::string("key")}).member("key"), nullptr);  // only objects have members
}

// Long strings are scanned in blocks (64, 16 and 8 bytes at a time, then byte
// by byte): a byte that must be escaped (JSON text) or marked (description)
// is found wherever it stands in or around a block, and bytes at the edges of
// the printable range are not taken for one.
TEST(ORVScriptValueTest, EveryByteThatNeedsEscapingIsFoundAtAnyPlace) {
  // The JSON text and the description of a one-string value, written byte by byte.
  auto json = [](const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    return out + "\"";
  };
  auto described = [](const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  const std::string specials[] = {"\"",   "\\",   "\n",   "\t",      std::string(1, '\0'),
                                  "\x01", "\x1f", "\x7f", "\xC3\xA9"};
  for (char filler : {'a', ' ', '~'}) {
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 20; ++length) lengths.push_back(length);
    for (size_t length : {63, 64, 65, 100, 143}) lengths.push_back(length);
    for (size_t length : lengths) {
      std::string plain(length, filler);
      EXPECT_EQ(V::string(plain).jsonText(), json(plain));
      // A byte that is no UTF-8 leaves the string without JSON form wherever it stands.
      for (size_t at = 0; at <= length; ++at) {
        std::string broken = plain;
        broken.insert(at, "\xFF");
        EXPECT_EQ(V::string(broken).jsonText(), std::nullopt) << "at " << at << " of " << broken.size();
      }
      for (const std::string& special : specials) {
        for (size_t at = 0; at <= length; ++at) {
          std::string text = plain;
          text.insert(at, special);
          SCOPED_TRACE(::testing::Message()
                       << "filler '" << filler << "', byte " << int(static_cast<unsigned char>(special[0]))
                       << " at " << at << " of " << text.size());
          EXPECT_EQ(V::string(text).jsonText(), json(text));
          EXPECT_EQ(V::string(text).description(), described(text));
        }
      }
    }
  }
}

}  // namespace
