// ORVScriptValue: the value tree of page messages, and its JSON text both ways.
#include "orvane/ORVScriptValue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "logging/ORVLogFormat.h"

namespace {

// Members keep the page's order in the text that is written.
using OrderedJson = nlohmann::ordered_json;

// Trees are walked recursively; deeper ones than this are refused rather than
// allowed to exhaust the stack.
constexpr int kMaxDepth = 512;

// Fills `out` with the JSON form of `value`; false (with the reason) when a
// value in the tree has none.
bool toJson(const ORVScriptValue& value, OrderedJson& out, std::string& whyNot, int depth = 0) {
  if (depth > kMaxDepth) {
    whyNot = "the value is nested too deeply";
    return false;
  }
  switch (value.kind()) {
    case ORVScriptValue::Kind::Null:
      out = nullptr;
      return true;
    case ORVScriptValue::Kind::Boolean:
      out = value.booleanValue();
      return true;
    case ORVScriptValue::Kind::Number: {
      double number = value.numberValue();
      if (!std::isfinite(number)) {
        whyNot = orv::format("the number %g has no JSON form", number);
        return false;
      }
      // Page numbers are doubles; an integral one is written as an integer (3, not 3.0).
      constexpr double kTwoTo63 = 9223372036854775808.0;
      if (std::trunc(number) == number && number >= -kTwoTo63 && number < kTwoTo63) {
        out = static_cast<int64_t>(number);
      } else {
        out = number;
      }
      return true;
    }
    case ORVScriptValue::Kind::String:
      out = value.stringValue();
      return true;
    case ORVScriptValue::Kind::Array:
      out = OrderedJson::array();
      for (size_t i = 0; i < value.size(); ++i) {
        OrderedJson item;
        if (!toJson(value.at(i), item, whyNot, depth + 1)) return false;
        out.push_back(std::move(item));
      }
      return true;
    case ORVScriptValue::Kind::Object:
      out = OrderedJson::object();
      for (size_t i = 0; i < value.size(); ++i) {
        OrderedJson member;
        if (!toJson(value.at(i), member, whyNot, depth + 1)) return false;
        out[value.keyAt(i)] = std::move(member);
      }
      return true;
    case ORVScriptValue::Kind::Opaque:
      whyNot = "a value without JSON form: " + value.stringValue();
      return false;
  }
  whyNot = "a value of unknown kind";
  return false;
}

ORVScriptValue fromJson(const OrderedJson& json, int depth = 0) {
  if (depth > kMaxDepth) return ORVScriptValue::opaque("a value nested too deeply");
  switch (json.type()) {
    case OrderedJson::value_t::boolean:
      return ORVScriptValue::boolean(json.get<bool>());
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned:
    case OrderedJson::value_t::number_float:
      return ORVScriptValue::number(json.get<double>());
    case OrderedJson::value_t::string:
      return ORVScriptValue::string(json.get<std::string>());
    case OrderedJson::value_t::array: {
      ORVScriptValue array = ORVScriptValue::array();
      for (const auto& item : json) array.append(fromJson(item, depth + 1));
      return array;
    }
    case OrderedJson::value_t::object: {
      std::vector<std::string> keys;
      std::vector<ORVScriptValue> values;
      for (const auto& [key, member] : json.items()) {
        keys.push_back(key);
        values.push_back(fromJson(member, depth + 1));
      }
      return ORVScriptValue::object(std::move(keys), std::move(values));
    }
    default:
      return ORVScriptValue();
  }
}

void quoted(const std::string& text, std::string& out) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void describeInto(const ORVScriptValue& value, std::string& out, int depth = 0) {
  if (depth > kMaxDepth) {
    out += "...";
    return;
  }
  switch (value.kind()) {
    case ORVScriptValue::Kind::Null:
      out += "null";
      return;
    case ORVScriptValue::Kind::Boolean:
      out += value.booleanValue() ? "true" : "false";
      return;
    case ORVScriptValue::Kind::Number: {
      double number = value.numberValue();
      if (std::isnan(number)) {
        out += "NaN";
      } else if (std::isinf(number)) {
        out += number > 0 ? "Infinity" : "-Infinity";
      } else {
        out += orv::format("%.17g", number);
      }
      return;
    }
    case ORVScriptValue::Kind::String:
      quoted(value.stringValue(), out);
      return;
    case ORVScriptValue::Kind::Array:
      out += '[';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) out += ',';
        describeInto(value.at(i), out, depth + 1);
      }
      out += ']';
      return;
    case ORVScriptValue::Kind::Object:
      out += '{';
      for (size_t i = 0; i < value.size(); ++i) {
        if (i) out += ',';
        quoted(value.keyAt(i), out);
        out += ':';
        describeInto(value.at(i), out, depth + 1);
      }
      out += '}';
      return;
    case ORVScriptValue::Kind::Opaque:
      out += '<' + value.stringValue() + '>';
      return;
  }
}

}  // namespace

ORVScriptValue ORVScriptValue::boolean(bool value) {
  ORVScriptValue v;
  v.kind_ = Kind::Boolean;
  v.boolean_ = value;
  return v;
}

ORVScriptValue ORVScriptValue::number(double value) {
  ORVScriptValue v;
  v.kind_ = Kind::Number;
  v.number_ = value;
  return v;
}

ORVScriptValue ORVScriptValue::string(std::string value) {
  ORVScriptValue v;
  v.kind_ = Kind::String;
  v.string_ = std::move(value);
  return v;
}

ORVScriptValue ORVScriptValue::array(std::vector<ORVScriptValue> items) {
  ORVScriptValue v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

ORVScriptValue ORVScriptValue::object(std::initializer_list<std::pair<std::string, ORVScriptValue>> members) {
  ORVScriptValue v;
  v.kind_ = Kind::Object;
  for (const auto& [key, value] : members) v.set(key, value);
  return v;
}

ORVScriptValue ORVScriptValue::object(std::vector<std::string> keys, std::vector<ORVScriptValue> values) {
  ORVScriptValue v;
  v.kind_ = Kind::Object;
  size_t count = std::min(keys.size(), values.size());
  std::unordered_map<std::string, size_t> indexOf;
  indexOf.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto [it, added] = indexOf.emplace(keys[i], v.keys_.size());
    if (added) {
      v.keys_.push_back(std::move(keys[i]));
      v.items_.push_back(std::move(values[i]));
    } else {
      v.items_[it->second] = std::move(values[i]);
    }
  }
  return v;
}

ORVScriptValue ORVScriptValue::opaque(std::string description) {
  ORVScriptValue v;
  v.kind_ = Kind::Opaque;
  v.string_ = std::move(description);
  return v;
}

const ORVScriptValue* ORVScriptValue::member(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return &items_[i];
  }
  return nullptr;
}

void ORVScriptValue::append(ORVScriptValue item) {
  if (kind_ != Kind::Array) *this = array();
  items_.push_back(std::move(item));
}

void ORVScriptValue::set(std::string key, ORVScriptValue value) {
  if (kind_ != Kind::Object) *this = object();
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) {
      items_[i] = std::move(value);
      return;
    }
  }
  keys_.push_back(std::move(key));
  items_.push_back(std::move(value));
}

std::optional<std::string> ORVScriptValue::jsonText(std::string* whyNot) const {
  OrderedJson json;
  std::string reason;
  if (!toJson(*this, json, reason)) {
    if (whyNot) *whyNot = reason;
    return std::nullopt;
  }
  try {
    // strict: a string that is not UTF-8 is refused rather than altered.
    return json.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    if (whyNot) *whyNot = error.what();
    return std::nullopt;
  }
}

std::optional<ORVScriptValue> ORVScriptValue::fromJsonText(std::string_view text) {
  OrderedJson json = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return fromJson(json);
}

std::string ORVScriptValue::description() const {
  std::string out;
  describeInto(*this, out);
  return out;
}
