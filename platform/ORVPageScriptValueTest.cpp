// The tagged text a page bridge writes, read back into the value tree: each
// tag, the numbers JSON cannot say, member order, and text no bridge writes.
#include "platform/ORVPageScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(ORVPageScriptValueTest, TaggedTextsReadAsTheTreeTheyTell) {
  struct Case {
    const char* text;
    std::string description;
  } cases[] = {
      {"null", ORVScriptValue().description()},
      {"true", ORVScriptValue::boolean(true).description()},
      {"\"a\\u0000b\"", ORVScriptValue::string(std::string("a\0b", 3)).description()},
      {"[1,\"x\",[]]", ORVScriptValue::array({ORVScriptValue::number(1), ORVScriptValue::string("x"),
                                              ORVScriptValue::array()})
                           .description()},
      {"{\"o\":[\"b\",1,\"a\",2]}",
       ORVScriptValue::object({{"b", ORVScriptValue::number(1)}, {"a", ORVScriptValue::number(2)}}).description()},
      {"{\"x\":\"a function\"}", ORVScriptValue::opaque("a function").description()},
      {"{\"d\":\"Infinity\"}", ORVScriptValue::number(INFINITY).description()},
      {"{\"d\":\"-Infinity\"}", ORVScriptValue::number(-INFINITY).description()},
      {"{\"d\":\"-0\"}", ORVScriptValue::number(-0.0).description()},
      // What no bridge writes.
      {"{\"d\":\"zero\"}", ORVScriptValue::opaque("a value that could not be read").description()},
      {"{\"o\":[\"a\"]}", ORVScriptValue::opaque("a value that could not be read").description()},
      {"{\"o\":[1,2]}", ORVScriptValue::opaque("a value that could not be read").description()},
      {"{\"x\":1}", ORVScriptValue::opaque("a value that could not be read").description()},
      {"{\"a\":1,\"b\":2}", ORVScriptValue::opaque("a value that could not be read").description()},
      {"{}", ORVScriptValue::opaque("a value that could not be read").description()},
      {"[1,", ORVScriptValue::opaque("a value that could not be read").description()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(orv::scriptValueOfTaggedText(c.text).description(), c.description);
  }
  const ORVScriptValue nan = orv::scriptValueOfTaggedText("{\"d\":\"NaN\"}");
  EXPECT_EQ(nan.kind(), ORVScriptValue::Kind::Number);
  EXPECT_TRUE(std::isnan(nan.numberValue()));
  EXPECT_TRUE(std::signbit(orv::scriptValueOfTaggedText("{\"d\":\"-0\"}").numberValue()));
}

}  // namespace
