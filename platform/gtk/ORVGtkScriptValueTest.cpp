// The one-step reading of plain page values must give exactly the tree that
// the member-by-member reading gives, for every kind of value a page or a
// host's script can hand over, plain or not.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "platform/gtk/ORVGObject.h"
#include "platform/gtk/ORVGtkScriptValue.h"

namespace {

class ORVGtkScriptValueTest : public ::testing::Test {
 protected:
  ORVGObject<JSCValue> evaluate(const std::string& script) {
    ORVGObject<JSCValue> value(jsc_context_evaluate(context_.get(), script.c_str(), -1));
    EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << script;
    return value;
  }

  ORVGObject<JSCContext> context_{jsc_context_new()};
};

// The readings that take the one step where they can (every one, from the first).
class ORVGtkOneStepReadingTest : public ORVGtkScriptValueTest {};

void expectSameTree(const std::optional<ORVScriptValue>& got, const std::optional<ORVScriptValue>& expected) {
  ASSERT_EQ(got.has_value(), expected.has_value());
  if (!got) return;
  EXPECT_EQ(got->kind(), expected->kind());
  EXPECT_EQ(got->description(), expected->description());
  std::string gotWhy, expectedWhy;
  EXPECT_EQ(got->jsonText(&gotWhy), expected->jsonText(&expectedWhy));
  EXPECT_EQ(gotWhy, expectedWhy);
}

TEST_F(ORVGtkOneStepReadingTest, EveryValueReadsAsItsMemberByMemberTree) {
  const char* const scripts[] = {
      // plain data
      "({key: 'bench', jsonObject: {i: 7, text: 'xxxxxxxxxx', ok: true, none: null}})",
      "({n: 3, f: 2.5, big: 1e21, tiny: 5e-324, max: 1.7976931348623157e308, neg: -12, exact: "
      "9007199254740993})",
      "({s: 'quote \" backslash \\\\ line\\nbreak tab\\t nul\\u0000 end', uni: 'h\\u00e9 \\u4e2d "
      "\\ud83d\\ude00'})",
      "({list: [1, , null, true, undefined, function () {}], u: undefined, f: function () {}, nested: {a: "
      "{b: []}}})",
      "({2: 'two', 1: 'one', b: 'b', a: 'a'})",
      "[[], {}, [[[]]], '']",
      "'text'",
      "''",
      "42",
      "null",
      "true",
      "undefined",
      "({'': 'empty key', 'k\\u00e9y': 1})",
      // values that JSON text would say differently
      "({x: NaN})",
      "({x: Infinity, y: -Infinity})",
      "({z: -0})",
      "[-0]",
      "({when: new Date(0)})",
      "({boxed: new String('ab'), n: new Number(5), b: new Boolean(false)})",
      "({m: new Map([[1, 2]]), s: new Set([1]), r: /x/g})",
      "({t: new Uint8Array([1, 2, 3])})",
      "({own: {toJSON: function () { return 'swapped'; }}})",
      "({bare: Object.create(null)})",
      "(function () { class Point { constructor() { this.x = 1; } } return {p: new Point()}; })()",
      "({sym: Symbol('s')})",
      "({big: 10n})",
      "Symbol('top')",
      "({lone: '\\ud800', tail: 'a\\udc00b'})",
      "({lit: 'back\\\\ud800slash', big: 1e20, small: -1e-7})",
      "(function () { var o = {}; o.self = o; return o; })()",
      "(function () { var a = [1]; a.push(a); return {a: a}; })()",
      "(function () { var v = {}; for (var i = 0; i < 300; ++i) v = {d: v}; return v; })()",
      "(function () { var v = 1; for (var i = 0; i < 256; ++i) v = [v]; return v; })()",
      "(function () { var v = []; for (var i = 0; i < 255; ++i) v = [v]; return v; })()",
      "(function () { var o = {}; Object.defineProperty(o, 'hidden', {value: 1}); o.shown = 2; return o; "
      "})()",
      "(function () { var a = [1, 2]; a.extra = 'x'; return a; })()",
      "(function () {})",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    ORVGObject<JSCValue> value = evaluate(script);
    ASSERT_TRUE(value);
    expectSameTree(orv::scriptValueOf(value.get()), orv::scriptValueOfByMembers(value.get()));
    EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << "the reading leaves no exception behind";
  }
}

TEST_F(ORVGtkOneStepReadingTest, PlainDataKeepsItsTextAndNumbersExactly) {
  ORVGObject<JSCValue> value = evaluate(
      "({key: 'k', jsonObject: {i: 7, f: 0.1, s: 'h\\u00e9\\ud83d\\ude00', list: [1, null, true]}})");
  std::optional<ORVScriptValue> tree = orv::scriptValueOf(value.get());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->jsonText(), R"({"key":"k","jsonObject":{"i":7,"f":0.1,"s":"hé😀","list":[1,null,true]}})");
}

// Large messages, in an order that makes the kept parser grow, read texts
// smaller than it has grown to, and hand those beyond what it keeps to a
// parser of their own: every one reads as its member-by-member tree.
TEST_F(ORVGtkOneStepReadingTest, LargeMessagesOfEverySizeReadAlike) {
  struct Case {
    const char* what;
    int padBytes;  // one long string
    int items;     // and an array of that many numbers
  };
  const Case cases[] = {
      {"small", 100, 10},
      {"past 64 KiB", 70000, 100},
      {"1 MiB", 1 << 20, 1000},
      {"smaller again", 3000, 5},
      {"past 2 MiB, one string", (2 << 20) + 1000, 10},
      {"past 2 MiB, many values", 10, 400000},
      {"1 MiB after those", 1 << 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = "({key: 'bench', jsonObject: {pad: 'ab\\\\\"c'.repeat(" +
                         std::to_string(c.padBytes / 5) +
                         "), list: Array.from({length: " + std::to_string(c.items) +
                         "}, function (_, k) { return k * 1000003 % 99991; })}})";
    ORVGObject<JSCValue> value = evaluate(script);
    ASSERT_TRUE(value);
    std::optional<ORVScriptValue> tree = orv::scriptValueOf(value.get());
    expectSameTree(tree, orv::scriptValueOfByMembers(value.get()));
    ASSERT_TRUE(tree);
    const ORVScriptValue* object = tree->member("jsonObject");
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->member("pad"), nullptr);
    EXPECT_EQ(object->member("pad")->stringValue().size(), static_cast<size_t>(c.padBytes / 5 * 5));
    ASSERT_NE(object->member("list"), nullptr);
    EXPECT_EQ(object->member("list")->size(), static_cast<size_t>(c.items));
  }
}

TEST_F(ORVGtkOneStepReadingTest, AnExceptionPendingFromElsewhereIsLeftInPlace) {
  ORVGObject<JSCValue> value = evaluate("({a: 1})");
  ORVGObject<JSCValue> thrown(jsc_context_evaluate(context_.get(), "throw new Error('theirs')", -1));
  ASSERT_NE(jsc_context_get_exception(context_.get()), nullptr);
  std::optional<ORVScriptValue> tree = orv::scriptValueOf(value.get());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->jsonText(), R"({"a":1})");
  JSCException* exception = jsc_context_get_exception(context_.get());
  ASSERT_NE(exception, nullptr);
  EXPECT_STREQ(jsc_exception_get_message(exception), "theirs");
}

// Page data reaches the host as it was: a lone UTF-16 surrogate (which has no
// UTF-8 form) as U+FFFD instead of cutting its text short, a member whose name
// holds NUL kept whole instead of dropped, along both readings.
TEST_F(ORVGtkScriptValueTest, StringsAndMemberNamesArriveWhole) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    const char* script;
    std::string json;
  };
  const Case cases[] = {
      {"({s: 'a\\ud800b'})", "{\"s\":\"a" + replacement + "b\"}"},
      {"({s: 'a\\udc00'})", "{\"s\":\"a" + replacement + "\"}"},
      {"(['\\ud83d\\ude00', '\\ud83d'])", "[\"\xf0\x9f\x98\x80\",\"" + replacement + "\"]"},
      {"({'a\\u0000b': 1, 'c': 'd\\u0000e'})", R"({"a\u0000b":1,"c":"d\u0000e"})"},
      {"({'\\ud800': 'lone name'})", "{\"" + replacement + "\":\"lone name\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ORVGObject<JSCValue> value = evaluate(c.script);
    ASSERT_TRUE(value);
    std::optional<ORVScriptValue> byMembers = orv::scriptValueOfByMembers(value.get());
    ASSERT_TRUE(byMembers);
    EXPECT_EQ(byMembers->jsonText(), c.json);
    std::optional<ORVScriptValue> read = orv::scriptValueOf(value.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->jsonText(), c.json);
  }
}

}  // namespace
