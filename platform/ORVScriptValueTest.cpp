// The value tree of page messages: its JSON text, the values that have none,
// and strict reading of JSON text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace
