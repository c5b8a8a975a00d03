// Reading a posted value in the page into tagged text, and the text back
// into a value tree, with the WebKit backend's readings and limits.
//
// The tagged text is JSON: null, booleans and strings stand for themselves,
// a finite number other than -0 too; an array is an array; an object is
// {"o":[name, value, name, value...]} (in order); {"d":"NaN"|"Infinity"|
// "-Infinity"|"-0"} is such a number; {"x":description} an opaque value.
#include "platform/ORVPageScriptValue.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The direct reading of the text the bridge writes: one pass from the text
// to the tree, strings taken in runs. It takes strict JSON in the shapes the
// bridge writes and gives up (false) on anything else, which the general
// reading then reads: nesting past the depth, an object that is not one
// known tag, text that is no JSON. What it reads is what the general reading
// reads.
class TaggedScanner {
 public:
  explicit TaggedScanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool read(ORVScriptValue* value) {
    if (!value_(value, 0)) return false;
    space();
    return at_ == end_;
  }

 private:
  void space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  bool take(char c) {
    space();
    if (at_ < end_ && *at_ == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool word(std::string_view text) {
    if (static_cast<size_t>(end_ - at_) < text.size() || std::string_view(at_, text.size()) != text)
      return false;
    at_ += text.size();
    return true;
  }

  bool value_(ORVScriptValue* value, int depth) {
    if (depth > kMaxTaggedDepth) return false;
    space();
    if (at_ >= end_) return false;
    switch (*at_) {
      case 'n':
        *value = ORVScriptValue();
        return word("null");
      case 't':
        *value = ORVScriptValue::boolean(true);
        return word("true");
      case 'f':
        *value = ORVScriptValue::boolean(false);
        return word("false");
      case '"': {
        std::string text;
        if (!string_(&text)) return false;
        *value = ORVScriptValue::string(std::move(text));
        return true;
      }
      case '[': {
        ++at_;
        std::vector<ORVScriptValue> items;
        if (!take(']')) {
          do {
            items.emplace_back();
            if (!value_(&items.back(), depth + 1)) return false;
          } while (take(','));
          if (!take(']')) return false;
        }
        *value = ORVScriptValue::array(std::move(items));
        return true;
      }
      case '{':
        ++at_;
        return tagged(value, depth);
      default:
        return number(value);
    }
  }

  // {"o":[name, value...]}, {"x":text} or {"d":name}, after its "{".
  bool tagged(ORVScriptValue* value, int depth) {
    std::string tag;
    if (!take('"') || (--at_, !string_(&tag)) || !take(':')) return false;
    if (tag == "o") {
      if (!take('[')) return false;
      std::vector<std::string> keys;
      std::vector<ORVScriptValue> values;
      if (!take(']')) {
        do {
          keys.emplace_back();
          values.emplace_back();
          if (!take('"') || (--at_, !string_(&keys.back())) || !take(',') ||
              !value_(&values.back(), depth + 2))
            return false;
        } while (take(','));
        if (!take(']')) return false;
      }
      if (!take('}')) return false;
      *value = ORVScriptValue::object(std::move(keys), std::move(values));
      return true;
    }
    std::string content;
    if (!take('"') || (--at_, !string_(&content)) || !take('}')) return false;
    if (tag == "x") {
      *value = ORVScriptValue::opaque(std::move(content));
      return true;
    }
    if (tag != "d") return false;
    if (content == "NaN") {
      *value = ORVScriptValue::number(std::numeric_limits<double>::quiet_NaN());
    } else if (content == "Infinity") {
      *value = ORVScriptValue::number(std::numeric_limits<double>::infinity());
    } else if (content == "-Infinity") {
      *value = ORVScriptValue::number(-std::numeric_limits<double>::infinity());
    } else if (content == "-0") {
      *value = ORVScriptValue::number(-0.0);
    } else {
      return false;
    }
    return true;
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(unsigned* unit) {
    if (end_ - at_ < 4) return false;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexDigit(at_[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    at_ += 4;
    *unit = value;
    return true;
  }
  static void appendUtf8(std::string* out, unsigned code) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  // The length of the well-formed UTF-8 sequence at `p` (its first byte at
  // least 0x80), or 0.
  static size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    const unsigned c = p[0];
    size_t length;
    unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return length;
  }
  // The end of the run from `p` of eight-byte words that hold only ASCII
  // bytes a string takes as they are (no control character, quote or
  // backslash), tested a word at a time.
  static const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t special = (word & kHigh) | ((word - 0x20 * kOnes) & ~word & kHigh) |
                               hasZero(word ^ ('"' * kOnes)) | hasZero(word ^ ('\\' * kOnes));
      if (special) break;
      p += 8;
    }
    return p;
  }
  // A string from its opening quote; the text between escapes is appended in runs.
  bool string_(std::string* out) {
    if (at_ >= end_ || *at_ != '"') return false;
    ++at_;
    const auto* p = reinterpret_cast<const unsigned char*>(at_);
    const auto* end = reinterpret_cast<const unsigned char*>(end_);
    const unsigned char* run = p;
    while (true) {
      p = plainRunEnd(p, end);
      while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
      if (p >= end) return false;
      if (*p >= 0x80) {
        const size_t length = utf8Length(p, end);
        if (!length) return false;
        p += length;
        continue;
      }
      out->append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
      if (*p == '"') {
        at_ = reinterpret_cast<const char*>(p + 1);
        return true;
      }
      if (*p != '\\' || p + 1 >= end) return false;  // a control character
      const char escape = static_cast<char>(p[1]);
      at_ = reinterpret_cast<const char*>(p + 2);
      switch (escape) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          unsigned unit = 0;
          if (!hex4(&unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            unsigned second = 0;
            if (!word("\\u") || !hex4(&second) || second < 0xDC00 || second > 0xDFFF) return false;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
          }
          appendUtf8(out, unit);
          break;
        }
        default:
          return false;
      }
      p = reinterpret_cast<const unsigned char*>(at_);
      run = p;
    }
  }

  // A number of strict JSON's grammar, as the general reading reads it: an
  // integer as the nearest double (so "-0" is 0).
  bool number(ORVScriptValue* value) {
    const char* from = at_;
    const char* p = at_;
    if (p < end_ && *p == '-') ++p;
    if (p >= end_ || *p < '0' || *p > '9') return false;
    if (*p == '0') {
      ++p;
    } else {
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
    }
    bool integral = true;
    if (p < end_ && *p == '.') {
      integral = false;
      ++p;
      if (p >= end_ || *p < '0' || *p > '9') return false;
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      integral = false;
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      if (p >= end_ || *p < '0' || *p > '9') return false;
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
    }
    at_ = p;
    double number = 0;
    // A number beyond a double's range is left to the general reading.
    const auto [rest, error] = std::from_chars(from, p, number);
    if (error != std::errc() || rest != p) return false;
    if (integral && number == 0) number = 0;  // an integer has no -0
    *value = ORVScriptValue::number(number);
    return true;
  }

  const char* at_;
  const char* end_;
};

}  // namespace

ORVScriptValue scriptValueOfTaggedTextByParser(std::string_view text) {
  nlohmann::json tagged = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (tagged.is_discarded()) return unreadable();
  return treeOf(tagged, 0);
}

ORVScriptValue scriptValueOfTaggedText(std::string_view text) {
  ORVScriptValue value;
  if (TaggedScanner(text).read(&value)) return value;
  return scriptValueOfTaggedTextByParser(text);
}

}  // namespace orv
