// The values a page may post, plain and hostile, with what reaches the
// handler for each: the one table that every web view backend's real-view
// tests run, so that a game or a host sees the same outcome on every web
// engine. A page posts each value as it stands in its script; the outcome
// is the tree's JSON text (or why it has none) and its description, "(none)"
// for undefined, "" when nothing arrived, or the name of the exception that
// postMessage threw. Object members are told in name order: WebKit's copy of
// a posted value does not keep their order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVScriptValue.h"
#include "orvane/ORVView.h"

namespace orvtest {

struct PageValueCase {
  const char* what;
  const char* expression;  // JavaScript: the value posted
  std::string outcome;     // what the handler gets, as pageValueOutcome() writes it
};

// Long texts are told by their ends and their size, so that a case stays one line.
inline std::string summaryOf(const std::string& text) {
  if (text.size() <= 400) return text;
  return text.substr(0, 120) + "..." + text.substr(text.size() - 60) + " (" + std::to_string(text.size()) +
         " bytes)";
}

// `value` with the members of each of its objects in name order.
inline ORVScriptValue inNameOrder(const ORVScriptValue& value) {
  if (value.kind() == ORVScriptValue::Kind::Array) {
    std::vector<ORVScriptValue> items;
    for (size_t i = 0; i < value.size(); ++i) items.push_back(inNameOrder(value.at(i)));
    return ORVScriptValue::array(std::move(items));
  }
  if (value.kind() != ORVScriptValue::Kind::Object) return value;
  std::vector<size_t> order(value.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return value.keyAt(a) < value.keyAt(b); });
  std::vector<std::string> keys;
  std::vector<ORVScriptValue> values;
  for (size_t i : order) {
    keys.push_back(value.keyAt(i));
    values.push_back(inNameOrder(value.at(i)));
  }
  return ORVScriptValue::object(std::move(keys), std::move(values));
}

inline std::string pageValueOutcome(const std::optional<ORVScriptValue>& posted) {
  if (!posted) return "(none)";
  const std::optional<ORVScriptValue> body = inNameOrder(*posted);
  std::string whyNot;
  std::optional<std::string> json = body->jsonText(&whyNot);
  return summaryOf(json ? "json " + *json : "no json (" + whyNot + ")") + " | " +
         summaryOf(body->description());
}

inline const std::vector<PageValueCase>& pageValueCases() {
  using namespace std::string_literals;  // a text holding NUL
  static const auto* const cases = new std::vector<PageValueCase>{
      // plain data
      {"plain object", "({key: 'k', jsonObject: {i: 7, text: 'xx', ok: true, none: null}})",
       "json {\"jsonObject\":{\"i\":7,\"none\":null,\"ok\":true,\"text\":\"xx\"},\"key\":\"k\"} | "
       "{\"jsonObject\":{\"i\":7,\"none\":null,\"ok\":true,\"text\":\"xx\"},\"key\":\"k\"}"},
      {"numbers",
       "({n: 3, f: 2.5, big: 1e21, tiny: 5e-324, max: 1.7976931348623157e308, neg: -12, exact: "
       "9007199254740993})",
       "json "
       "{\"big\":1e+21,\"exact\":9007199254740992,\"f\":2.5,\"max\":1.7976931348623157e+308,\"n\":3,\"neg\":-"
       "12,\"tiny\":5e-324} | "
       "{\"big\":1e+21,\"exact\":9007199254740992,\"f\":2.5,\"max\":1.7976931348623157e+308,\"n\":3,\"neg\":-"
       "12,\"tiny\":4.9406564584124654e-324}"},
      {"text",
       "({s: 'quote \" backslash \\\\ line\\nbreak tab\\t end', uni: 'h\\u00e9 \\u4e2d \\ud83d\\ude00'})",
       "json {\"s\":\"quote \\\" backslash \\\\ line\\nbreak tab\\t end\",\"uni\":\"hé 中 😀\"} | "
       "{\"s\":\"quote \\\" backslash \\\\ line\012break tab\011 end\",\"uni\":\"hé 中 😀\"}"},
      {"holes, undefined, functions",
       "({list: [1, , null, true, undefined], u: undefined, nested: {a: {b: []}}})",
       "json {\"list\":[1,null,null,true,null],\"nested\":{\"a\":{\"b\":[]}}} | "
       "{\"list\":[1,null,null,true,null],\"nested\":{\"a\":{\"b\":[]}}}"},
      {"member order", "({2: 'two', 1: 'one', b: 'b', a: 'a'})",
       "json {\"1\":\"one\",\"2\":\"two\",\"a\":\"a\",\"b\":\"b\"} | "
       "{\"1\":\"one\",\"2\":\"two\",\"a\":\"a\",\"b\":\"b\"}"},
      {"empty things", "[[], {}, [[[]]], '']", "json [[],{},[[[]]],\"\"] | [[],{},[[[]]],\"\"]"},
      {"a string", "'text'", "json \"text\" | \"text\""},
      {"a number", "42", "json 42 | 42"},
      {"null", "null", "json null | null"},
      {"true", "true", "json true | true"},
      {"undefined", "undefined", "(none)"},
      {"odd keys", "({'': 'empty key', 'k\\u00e9y': 1})",
       "json {\"\":\"empty key\",\"kéy\":1} | {\"\":\"empty key\",\"kéy\":1}"},
      // what JSON text would say otherwise
      {"NaN", "({x: NaN})", "no json (the number nan has no JSON form) | {\"x\":NaN}"},
      {"infinities", "({x: Infinity, y: -Infinity})",
       "no json (the number inf has no JSON form) | {\"x\":Infinity,\"y\":-Infinity}"},
      {"-0", "({z: -0})", "json {\"z\":0} | {\"z\":-0}"},
      {"-0 in an array", "[-0]", "json [0] | [-0]"},
      {"a Date", "({when: new Date(0)})", "json {\"when\":{}} | {\"when\":{}}"},
      {"boxed primitives", "({boxed: new String('ab'), n: new Number(5), b: new Boolean(false)})",
       "json {\"b\":{},\"boxed\":{\"0\":\"a\",\"1\":\"b\"},\"n\":{}} | "
       "{\"b\":{},\"boxed\":{\"0\":\"a\",\"1\":\"b\"},\"n\":{}}"},
      {"Map, Set, RegExp", "({m: new Map([[1, 2]]), s: new Set([1]), r: /x/g})",
       "json {\"m\":{},\"r\":{},\"s\":{}} | {\"m\":{},\"r\":{},\"s\":{}}"},
      {"a typed array", "({t: new Uint8Array([1, 2, 3])})",
       "json {\"t\":{\"0\":1,\"1\":2,\"2\":3}} | {\"t\":{\"0\":1,\"1\":2,\"2\":3}}"},
      {"toJSON", "({own: {toJSON: function () { return 'swapped'; }}})", ""},
      {"no prototype", "({bare: Object.create(null)})", "json {\"bare\":{}} | {\"bare\":{}}"},
      {"a class instance",
       "(function () { class Point { constructor() { this.x = 1; } } return {p: new Point()}; })()",
       "json {\"p\":{\"x\":1}} | {\"p\":{\"x\":1}}"},
      {"an error", "({e: new Error('boom')})", "json {\"e\":{}} | {\"e\":{}}"},
      {"a big integer", "({big: 10n})", "json {} | {}"},
      {"a big integer in an array", "[1, 10n]", "json [1,null] | [1,null]"},
      {"a big integer alone", "10n", "(none)"},
      {"a symbol member", "({sym: Symbol('s')})", ""},
      {"a symbol", "Symbol('top')", ""},
      {"a function member", "({f: function () {}})", ""},
      {"a function", "(function () {})", ""},
      {"a function in an array", "[1, function () {}]", ""},
      {"lone surrogates", "({lone: '\\ud800', tail: 'a\\udc00b'})",
       "json {\"lone\":\"�\",\"tail\":\"a�b\"} | {\"lone\":\"�\",\"tail\":\"a�b\"}"},
      {"a lone surrogate in a name", "({'\\ud800': 'lone name'})",
       "json {\"�\":\"lone name\"} | {\"�\":\"lone name\"}"},
      {"NUL in text and names", "({'a\\u0000b': 1, c: 'd\\u0000e'})",
       "json {\"a\\u0000b\":1,\"c\":\"d\\u0000e\"} | {\"a\000b\":1,\"c\":\"d\000e\"}"s},
      {"own __proto__", "JSON.parse('{\"a\": 1, \"__proto__\": {\"x\": 1}}')",
       "json {\"__proto__\":{\"x\":1},\"a\":1} | {\"__proto__\":{\"x\":1},\"a\":1}"},
      {"own __proto__ of no object", "JSON.parse('{\"__proto__\": 5, \"a\": 1}')",
       "json {\"a\":1} | {\"a\":1}"},
      {"own __proto__ with a constructor", "JSON.parse('{\"__proto__\": {\"constructor\": 1}, \"a\": 1}')",
       "json {\"a\":1} | {\"a\":1}"},
      {"an object cycle", "(function () { var o = {}; o.self = o; return o; })()",
       "no json (a value without JSON form: a value nested too deeply) | "
       "{\"self\":{\"self\":{\"self\":{\"self\":{\"self\":{\"self\":{\"self\":{\"self\":{\"self\":{\"self\":{"
       "\"self\":{\"self\":{\"self\":{\"self\":{\"self\":...}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}"
       "}}}}}}}}}}} (2340 bytes)"},
      {"an array cycle", "(function () { var a = [1]; a.push(a); return {a: a}; })()",
       "no json (a value without JSON form: a value nested too deeply) | "
       "{\"a\":[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,[1,["
       "1,[1,[1,[1,[1,[1,[1,[...]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]} (1083 bytes)"},
      {"shared, not cyclic", "(function () { var s = {n: 1}; return [s, s]; })()",
       "json [{\"n\":1},{\"n\":1}] | [{\"n\":1},{\"n\":1}]"},
      {"300 levels of objects",
       "(function () { var v = {}; for (var i = 0; i < 300; ++i) v = {d: v}; return v; })()",
       "no json (a value without JSON form: a value nested too deeply) | "
       "{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{"
       "\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":...}}}}}}}}}}}}}}}}}}}}}}}}}}}}}"
       "}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}} (1569 bytes)"},
      {"256 levels of arrays around a number",
       "(function () { var v = 1; for (var i = 0; i < 256; ++i) v = [v]; return v; })()",
       "json "
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[...]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] (518 bytes) | "
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[[[[[[...]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] (513 bytes)"},
      {"256 levels of arrays",
       "(function () { var v = []; for (var i = 0; i < 255; ++i) v = [v]; return v; })()",
       "json "
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[...]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] (517 bytes) | "
       "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
       "[[[[[[[[[[[[[[[[[[[...]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]] (512 bytes)"},
      {"10,000 levels of objects",
       "(function () { var v = {}; for (var i = 0; i < 10000; ++i) v = {d: v}; return v; })()",
       "no json (a value without JSON form: a value nested too deeply) | "
       "{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{"
       "\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":{\"d\":...}}}}}}}}}}}}}}}}}}}}}}}}}}}}}"
       "}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}} (1569 bytes)"},
      {"hidden and shown members",
       "(function () { var o = {}; Object.defineProperty(o, 'hidden', {value: 1}); o.shown = 2; return o; "
       "})()",
       "json {\"shown\":2} | {\"shown\":2}"},
      {"an array with a member", "(function () { var a = [1, 2]; a.extra = 'x'; return a; })()",
       "json [1,2] | [1,2]"},
      {"a getter", "({get g() { return 'got'; }})", "json {\"g\":\"got\"} | {\"g\":\"got\"}"},
      {"a getter that throws", "({get g() { throw new RangeError('no'); }})", ""},
      {"a proxy", "new Proxy({a: 1}, {})", ""},
      {"a DOM node", "({node: document.createElement('div')})", ""},
      {"10 MiB of text", "({s: 'ab\\\\\"c'.repeat(2 << 20)})",
       "json "
       "{\"s\":"
       "\"ab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"c"
       "ab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\..."
       "\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"c\"} "
       "(14680077 bytes) | "
       "{\"s\":"
       "\"ab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"c"
       "ab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab..."
       "\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"cab\\\\\\\"c\"} "
       "(14680072 bytes)"},
      {"more than a million parts",
       "({list: Array.from({length: 1000001}, function (_, k) { return k % 7; })})",
       "no json (a value without JSON form: an array with more than a million items) | {\"list\":<an array "
       "with more than a million items>}"},
      {"an array of more than a million items", "({list: new Array(1000001)})",
       "no json (a value without JSON form: an array with more than a million items) | {\"list\":<an array "
       "with more than a million items>}"},
  };
  return *cases;
}

// The page script that posts every case to "value", each after its index
// on "mark", an exception's name to "threw", and "done" at the end.
inline std::string pageValueScript() {
  std::string script = "var h = window.webkit.messageHandlers, cases = [";
  for (const PageValueCase& c : pageValueCases()) {
    script += "function () { return " + std::string(c.expression) + "; },";
  }
  script +=
      "];\n"
      "for (var i = 0; i < cases.length; i++) {\n"
      "  h.mark.postMessage(i);\n"
      "  var value;\n"
      "  try { value = cases[i](); } catch (e) { h.threw.postMessage('making it threw ' + e.name); continue; "
      "}\n"
      "  try { h.value.postMessage(value); } catch (e) { h.threw.postMessage(e.name); }\n"
      "}\n"
      "h.done.postMessage(cases.length);\n";
  return script;
}

// Records the table's messages on the four channels, as outcomes per case.
class PageValueRecorder : public ORVScriptMessageHandler {
 public:
  bool registerWith(ORVUserContentController& controller) {
    bool all = true;
    for (const char* name : {"mark", "value", "threw", "done"})
      all = controller.addScriptMessageHandler(*this, name) && all;
    return all;
  }
  void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
    if (message.name == "mark") {
      outcomes.emplace_back();
    } else if (message.name == "done") {
      done = true;
    } else if (!outcomes.empty()) {
      std::string& outcome = outcomes.back();
      if (!outcome.empty()) outcome += " + ";
      outcome += message.name == "threw"
                     ? "threw " + (message.body ? message.body->stringValue() : std::string())
                     : pageValueOutcome(message.body);
    }
  }

  std::vector<std::string> outcomes;
  bool done = false;
};

// Expects every case's outcome as the table says.
inline void expectTableOutcomes(const PageValueRecorder& recorder) {
  const auto& cases = pageValueCases();
  ASSERT_EQ(recorder.outcomes.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(recorder.outcomes[i], cases[i].outcome) << cases[i].what;
}

}  // namespace orvtest
