// ORVScriptValue: a value that a web page hands to the library, as a tree:
// null, a boolean, a number, a string, an array or an object, or an opaque
// value that has no such form (a function, a structure nested too deeply).
//
// The web view backends build it from what a page posts; the engine checks
// its shape and writes it out as JSON text. A value is a plain copyable
// holder: one thread may build it and others read it once handed over.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVScriptValue {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object, Opaque };

  // Null.
  ORVScriptValue() = default;
  static ORVScriptValue boolean(bool value);
  static ORVScriptValue number(double value);
  static ORVScriptValue string(std::string value);
  // An array of `items`, in order.
  static ORVScriptValue array(std::vector<ORVScriptValue> items = {});
  // An object of `members`, in order; a later member replaces an earlier one
  // of the same name in place.
  static ORVScriptValue object(std::initializer_list<std::pair<std::string, ORVScriptValue>> members = {});
  // The same from two parallel lists (names and values; the shorter decides),
  // in time linear in their length: how backends build large objects.
  static ORVScriptValue object(std::vector<std::string> keys, std::vector<ORVScriptValue> values);
  // A value without a tree form; `description` says what it was.
  static ORVScriptValue opaque(std::string description);

  Kind kind() const { return kind_; }
  bool isObject() const { return kind_ == Kind::Object; }
  bool isString() const { return kind_ == Kind::String; }

  // The boolean of a Boolean, else false.
  bool booleanValue() const { return boolean_; }
  // The number of a Number, else 0.
  double numberValue() const { return number_; }
  // The text of a String, the description of an Opaque value, else "".
  const std::string& stringValue() const { return string_; }

  // How many items an array has, or members an object has; 0 otherwise.
  size_t size() const { return items_.size(); }
  // The item (array) or member value (object) at `index` < size().
  const ORVScriptValue& at(size_t index) const { return items_.at(index); }
  // The name of the object member at `index` < size().
  const std::string& keyAt(size_t index) const { return keys_.at(index); }
  // The value of the object member named `key`, or nullptr when this is no
  // object or has no such member.
  const ORVScriptValue* member(std::string_view key) const;

  // Adds an item to an array (a value of another kind is first made an empty array).
  void append(ORVScriptValue item);
  // Sets the member `key` of an object (a value of another kind is first made
  // an empty object), replacing a member of that name in place.
  void set(std::string key, ORVScriptValue value);

  // The value as compact JSON text (UTF-8, no white space added; object
  // members in their order; a number with an integral value within 64 bits is
  // written without a fraction). None when a value in the tree has no JSON
  // form: a number that is not finite, a string that is not UTF-8, an opaque
  // value; `whyNot` then receives the reason when given.
  std::optional<std::string> jsonText(std::string* whyNot = nullptr) const;

  // The value of strict JSON text (any JSON value at the top level, UTF-8, no
  // comments, nothing after it), or none when `text` is not JSON.
  static std::optional<ORVScriptValue> fromJsonText(std::string_view text);

  // A readable rendering of the whole value for log lines; every value has one.
  std::string description() const;

 private:
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<std::string> keys_;      // object member names, parallel to items_
  std::vector<ORVScriptValue> items_;  // array items or object member values
};
