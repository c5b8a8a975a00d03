// The tagged text a page bridge writes, read back into the value tree: each
// tag, the numbers JSON cannot say, member order, and text no bridge writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/ORVPageScriptValue.h"

namespace {

TEST(ORVPageScriptValueTest, TaggedTextsReadAsTheTreeTheyTell) {
  struct Case {
    const char* text;
    std::string description;
  } cases[] = {
      {"null", ORVScriptValue().description()},
      {"true", ORVScriptValue::boolean(true).description()},
      {"\"a\\u0000b\"", ORVScriptValue::string(std::string("a\0b", 3)).description()},
      {"[1,\"x\",[]]", ORVScriptValue::array(
                           {ORVScriptValue::number(1), ORVScriptValue::string("x"), ORVScriptValue::array()})
                           .description()},
      {"{\"o\":[\"b\",1,\"a\",2]}",
       ORVScriptValue::object({{"b", ORVScriptValue::number(1)}, {"a", ORVScriptValue::number(2)}})
           .description()},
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

namespace {

// Whether two trees are the same value: kinds, numbers bit for bit (NaN is
// NaN, -0 is not 0), texts, member names and order.
bool sameTree(const ORVScriptValue& a, const ORVScriptValue& b) {
  if (a.kind() != b.kind() || a.size() != b.size()) return false;
  switch (a.kind()) {
    case ORVScriptValue::Kind::Null:
      return true;
    case ORVScriptValue::Kind::Boolean:
      return a.booleanValue() == b.booleanValue();
    case ORVScriptValue::Kind::Number:
      return (std::isnan(a.numberValue()) && std::isnan(b.numberValue())) ||
             (a.numberValue() == b.numberValue() &&
              std::signbit(a.numberValue()) == std::signbit(b.numberValue()));
    case ORVScriptValue::Kind::String:
    case ORVScriptValue::Kind::Opaque:
      return a.stringValue() == b.stringValue();
    case ORVScriptValue::Kind::Array:
    case ORVScriptValue::Kind::Object:
      for (size_t i = 0; i < a.size(); ++i) {
        if (a.kind() == ORVScriptValue::Kind::Object && a.keyAt(i) != b.keyAt(i)) return false;
        if (!sameTree(a.at(i), b.at(i))) return false;
      }
      return true;
  }
  return false;
}

std::string nested(int levels, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// The one-pass reading gives the general parser's tree for every text: what
// the bridge writes, and what it never writes (which the parser then reads).
TEST(ORVPageScriptValueTest, TheDirectReadingGivesTheParsersTree) {
  const std::string cases[] = {
      // Strings: runs, every escape, surrogate pairs, raw UTF-8, NUL, what breaks a string.
      "\"\"",
      "\"plain text of some length, with spaces\"",
      "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"",
      "\"\\u0000\\u001f\\u007f\\u00e9\\u20ac\\uffff\"",
      "\"\\ud83d\\ude00 and \\uD83D\\uDE00\"",
      "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      std::string("\"a\0b\"", 5),
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800x\"",
      "\"\\u12\"",
      "\"\\x\"",
      "\"tab\there\"",
      "\"no end",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"",
      "\"\xff\"",
      "\"\x7f\"",
      // Numbers: integers within and past 64 bits, -0, exponents, range, what JSON does not allow.
      "0",
      "-0",
      "-0.0",
      "0.0",
      "1",
      "-1",
      "9007199254740993",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "123456789012345678901234567890",
      "1.5",
      "-2.25e-3",
      "1E5",
      "1e+5",
      "1e400",
      "-1e400",
      "1e-400",
      "4.9e-324",
      "2.2250738585072014e-308",
      "0.1",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "1e+",
      "--1",
      "0x10",
      "Infinity",
      "NaN",
      // Words, arrays, white space, what follows the value.
      "true",
      "false",
      "null",
      "nul",
      "truex",
      "[]",
      "[ ]",
      " [ 1 , \"a\" , [ null ] ] ",
      "\t\r\n1\n",
      "[1,]",
      "[,1]",
      "[1 2]",
      "1 2",
      "[1]]",
      "",
      " ",
      "\xef\xbb\xbf"
      "1",
      // Tags: objects, opaque values, named numbers, and objects that are no tag.
      "{\"o\":[]}",
      "{\"o\":[\"a\",1,\"b\",{\"o\":[\"c\",[true]]}]}",
      "{ \"o\" : [ \"a\" , 1 ] }",
      "{\"o\":[\"a\",1,\"a\",2]}",
      "{\"o\":[\"\\u0000k\",1]}",
      "{\"o\":[\"a\"]}",
      "{\"o\":[1,2]}",
      "{\"o\":1}",
      "{\"x\":\"a function\"}",
      "{\"x\":1}",
      "{\"d\":\"NaN\"}",
      "{\"d\":\"Infinity\"}",
      "{\"d\":\"-Infinity\"}",
      "{\"d\":\"-0\"}",
      "{\"d\":\"zero\"}",
      "{\"d\":1}",
      "{\"o\":[],\"o\":[\"a\",1]}",
      "{\"x\":\"a\",\"x\":\"b\"}",
      "{\"a\":1}",
      "{}",
      "{\"o\"}",
      "{\"o\":[]",
      "[{\"z\":1},2]",
      // Nesting up to and past the depth the direct reading takes.
      nested(256, "[", "1", "]"),
      nested(520, "[", "1", "]"),
      nested(521, "[", "1", "]"),
      nested(600, "[", "\"deep\"", "]"),
      nested(256, "{\"o\":[\"k\",", "1", "]}"),
      nested(300, "{\"o\":[\"k\",", "1", "]}"),
      nested(5000, "[", "", "]"),
      nested(100000, "[", "", ""),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 80)));
    const ORVScriptValue direct = orv::scriptValueOfTaggedText(text);
    const ORVScriptValue general = orv::scriptValueOfTaggedTextByParser(text);
    EXPECT_TRUE(sameTree(direct, general)) << direct.description() << " / " << general.description();
  }
}

// Runs are taken a word at a time: whatever breaks a run is found at every
// place within a word, and at the text's end.
TEST(ORVPageScriptValueTest, WhatEndsARunIsFoundAtEveryPlaceInAWord) {
  const std::string breaks[] = {"\\\"", "\\\\", "\\n", "\\u00e9", "\xc3\xa9", "\xf0\x9f\x98\x80",
                                "\x01", "\xff", "\""};
  for (const std::string& broken : breaks) {
    for (size_t at = 0; at < 20; ++at) {
      const std::string text = "\"" + std::string(at, 'a') + broken + std::string(19 - at, 'b') + "\"";
      SCOPED_TRACE(testing::PrintToString(text));
      const ORVScriptValue direct = orv::scriptValueOfTaggedText(text);
      EXPECT_TRUE(sameTree(direct, orv::scriptValueOfTaggedTextByParser(text))) << direct.description();
      const std::string cut = text.substr(0, text.size() - 1 - (19 - at));
      EXPECT_TRUE(sameTree(orv::scriptValueOfTaggedText(cut), orv::scriptValueOfTaggedTextByParser(cut)));
    }
  }
}

// A large string keeps every byte, as a megabyte message carries it.
TEST(ORVPageScriptValueTest, ALargeStringIsReadWhole) {
  std::string pad;
  for (int i = 0; i < 40000; ++i) pad += "abcdefghijklmnopqrstuvwxyz\\\"\xc3\xa9";
  const std::string text = "{\"o\":[\"key\",\"bench\",\"jsonObject\",{\"o\":[\"pad\",\"" + pad + "\"]}]}";
  const ORVScriptValue value = orv::scriptValueOfTaggedText(text);
  ASSERT_TRUE(sameTree(value, orv::scriptValueOfTaggedTextByParser(text)));
  const ORVScriptValue* object = value.member("jsonObject");
  ASSERT_TRUE(object && object->member("pad"));
  EXPECT_EQ(object->member("pad")->stringValue().size(), 40000u * 29);
}

}  // namespace
