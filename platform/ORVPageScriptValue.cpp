// Reading a posted value in the page into tagged text, and the text back
// into a value tree, with the WebKit backend's readings and limits.
//
// The tagged text is JSON: null, booleans and strings stand for themselves,
// a finite number other than -0 too; an array is an array; an object is
// {"o":[name, value, name, value...]} (in order); {"d":"NaN"|"Infinity"|
// "-Infinity"|"-0"} is such a number; {"x":description} an opaque value.
#include "platform/ORVPageScriptValue.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace orv {

// The reader mirrors ORVGtkScriptValue's member-by-member reading of WebKit's
// copy: the structured clone first (a value too deep for V8's copy, which
// WebKit's copy takes, is read as it is), then per value in the same order
// the same kinds, the same limits (256 levels, a million parts, arrays of a
// million items) and the same opaque descriptions. WebKit's copy turns an
// own "__proto__" member into the copy's prototype, which the WebKit reading
// lists first when it is an object without a "constructor" of its own, and
// loses otherwise: so here too. Lone UTF-16 surrogates become U+FFFD. The
// text is written by hand (JSON.stringify only quotes strings and numbers),
// so that no toJSON or prototype of the page's takes part in it.
const char kPageValueReaderSource[] = R"JS((function () {
  'use strict';
  var clone = typeof structuredClone === 'function' ? structuredClone : null;
  var stringify = JSON.stringify, keys = Object.keys, isArray = Array.isArray, apply = Reflect.apply;
  var hasOwn = Object.prototype.hasOwnProperty, charCodeAt = String.prototype.charCodeAt;
  var slice = String.prototype.slice, RangeErrorType = RangeError;
  var limit = 1000000, maxDepth = 256, count = 0;

  // Most text has no surrogate at all: the built-in search says so at once.
  var surrogate = /[\ud800-\udfff]/, exec = RegExp.prototype.exec;
  function wellFormed(text) {
    if (apply(exec, surrogate, [text]) === null) return text;
    var n = text.length, out = '', from = 0;
    for (var i = 0; i < n; i++) {
      var c = apply(charCodeAt, text, [i]);
      if (c < 0xd800 || c > 0xdfff) continue;
      if (c <= 0xdbff && i + 1 < n) {
        var d = apply(charCodeAt, text, [i + 1]);
        if (d >= 0xdc00 && d <= 0xdfff) { i++; continue; }
      }
      out += apply(slice, text, [from, i]) + '\ufffd';
      from = i + 1;
    }
    return from === 0 ? text : out + apply(slice, text, [from]);
  }
  function opaque(description) { return '{"x":' + stringify(description) + '}'; }
  function number(value) {
    if (value !== value) return '{"d":"NaN"}';
    if (value === Infinity) return '{"d":"Infinity"}';
    if (value === -Infinity) return '{"d":"-Infinity"}';
    if (value === 0 && 1 / value < 0) return '{"d":"-0"}';
    return stringify(value);
  }
  function leftOut(value) {
    var kind = typeof value;
    return kind === 'undefined' || kind === 'function' || kind === 'bigint';
  }
  function read(value, depth) {
    if (++count > limit) return opaque('a value with more than a million parts');
    if (depth > maxDepth) return opaque('a value nested too deeply');
    switch (typeof value) {
      case 'string': return stringify(wellFormed(value));
      case 'number': return number(value);
      case 'boolean': return value ? 'true' : 'false';
      case 'undefined': case 'bigint': return 'null';
      case 'function': return opaque('a function');
      case 'object':
        if (value === null) return 'null';
        return isArray(value) ? readArray(value, depth) : readObject(value, depth);
    }
    return opaque('a value of no JSON kind');
  }
  function readArray(array, depth) {
    var length = +array.length;
    if (!(length >= 0) || length === Infinity) length = 0;
    if (length > limit) return opaque('an array with more than a million items');
    var n = length - length % 1, text = '[';
    for (var i = 0; i < n; i++) {
      var item = array[i];
      text += (i ? ',' : '') + (leftOut(item) ? 'null' : read(item, depth + 1));
      if (count > limit) break;
    }
    return text + ']';
  }
  function readObject(object, depth) {
    var text = '{"o":[', first = true;
    function member(name, value) {
      if (leftOut(value)) return;
      text += (first ? '' : ',') + stringify(wellFormed(name)) + ',' + read(value, depth + 1);
      first = false;
    }
    if (apply(hasOwn, object, ['__proto__'])) {
      var prototype = object['__proto__'];
      if (prototype !== null && (typeof prototype === 'object' || typeof prototype === 'function') &&
          !apply(hasOwn, prototype, ['constructor'])) {
        member('__proto__', prototype);
      }
    }
    var names = keys(object);
    for (var i = 0; i < names.length && count <= limit; i++) {
      if (names[i] !== '__proto__') member(names[i], object[names[i]]);
    }
    return text + ']}';
  }
  return function (value) {
    if (value === undefined || typeof value === 'bigint') return undefined;
    var copy = value;
    if (clone) {
      try { copy = clone(value); } catch (e) { if (!(e instanceof RangeErrorType)) throw e; }
    }
    count = 0;
    return read(copy, 0);
  };
})())JS";

namespace {

constexpr int kMaxTaggedDepth = 2 * 256 + 8;  // two JSON levels per object level, and some slack

ORVScriptValue unreadable() { return ORVScriptValue::opaque("a value that could not be read"); }

ORVScriptValue treeOf(const nlohmann::json& tagged, int depth) {
  if (depth > kMaxTaggedDepth) return unreadable();
  switch (tagged.type()) {
    case nlohmann::json::value_t::null:
      return ORVScriptValue();
    case nlohmann::json::value_t::boolean:
      return ORVScriptValue::boolean(tagged.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return ORVScriptValue::number(tagged.get<double>());
    case nlohmann::json::value_t::string:
      return ORVScriptValue::string(tagged.get<std::string>());
    case nlohmann::json::value_t::array: {
      std::vector<ORVScriptValue> items;
      items.reserve(tagged.size());
      for (const auto& item : tagged) items.push_back(treeOf(item, depth + 1));
      return ORVScriptValue::array(std::move(items));
    }
    case nlohmann::json::value_t::object:
      break;
    default:
      return unreadable();
  }
  if (tagged.size() != 1) return unreadable();
  // The member's name and value, from an iterator that outlives them.
  const auto member = tagged.begin();
  const std::string& tag = member.key();
  const nlohmann::json& content = member.value();
  if (tag == "o" && content.is_array() && content.size() % 2 == 0) {
    std::vector<std::string> keys;
    std::vector<ORVScriptValue> values;
    keys.reserve(content.size() / 2);
    values.reserve(content.size() / 2);
    for (size_t i = 0; i < content.size(); i += 2) {
      if (!content[i].is_string()) return unreadable();
      keys.push_back(content[i].get<std::string>());
      values.push_back(treeOf(content[i + 1], depth + 2));
    }
    return ORVScriptValue::object(std::move(keys), std::move(values));
  }
  if (tag == "x" && content.is_string()) return ORVScriptValue::opaque(content.get<std::string>());
  if (tag == "d" && content.is_string()) {
    const std::string& name = content.get_ref<const std::string&>();
    if (name == "NaN") return ORVScriptValue::number(std::numeric_limits<double>::quiet_NaN());
    if (name == "Infinity") return ORVScriptValue::number(std::numeric_limits<double>::infinity());
    if (name == "-Infinity") return ORVScriptValue::number(-std::numeric_limits<double>::infinity());
    if (name == "-0") return ORVScriptValue::number(-0.0);
  }
  return unreadable();
}

}  // namespace

ORVScriptValue scriptValueOfTaggedText(std::string_view text) {
  nlohmann::json tagged = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (tagged.is_discarded()) return unreadable();
  return treeOf(tagged, 0);
}

}  // namespace orv
