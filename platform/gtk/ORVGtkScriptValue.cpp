// Reading a JavaScriptCore value into a value tree, with limits that keep a
// cyclic or hostile value from exhausting the stack or the time.
//
// Once a page has posted a few messages, plain data (numbers, strings,
// booleans, null, plain objects and arrays) is read in one step:
// JSON.stringify in the value's own context, then a parse straight into the
// tree. Anything else, or anything beyond the limits, is read member by
// member, which says what it could not read.
#include "platform/gtk/ORVGtkScriptValue.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/gtk/ORVGObject.h"

namespace orv {
namespace {

constexpr int kMaxDepth = 256;
constexpr size_t kMaxValues = 1000000;

class Reader {
 public:
  ORVScriptValue read(JSCValue* value, int depth) { return read(value, kindOf(value), depth); }

 private:
  enum class Kind { Null, Undefined, Boolean, Number, String, Function, Array, Object, Other };

  // The kind of `value`, asked once per value: every JavaScriptCore question
  // takes the engine's lock, and a member's kind decides both whether it is
  // left out and how it is read. The primitive kinds exclude one another, so
  // they are asked first; among objects a function is one, then an array.
  static Kind kindOf(JSCValue* value) {
    if (jsc_value_is_string(value)) return Kind::String;
    if (jsc_value_is_number(value)) return Kind::Number;
    if (jsc_value_is_boolean(value)) return Kind::Boolean;
    if (jsc_value_is_null(value)) return Kind::Null;
    if (jsc_value_is_undefined(value)) return Kind::Undefined;
    if (jsc_value_is_function(value)) return Kind::Function;
    if (jsc_value_is_array(value)) return Kind::Array;
    if (jsc_value_is_object(value)) return Kind::Object;
    return Kind::Other;
  }

  ORVScriptValue read(JSCValue* value, Kind kind, int depth) {
    if (++count_ > kMaxValues) return ORVScriptValue::opaque("a value with more than a million parts");
    if (depth > kMaxDepth) return ORVScriptValue::opaque("a value nested too deeply");
    switch (kind) {
      case Kind::Null:
      case Kind::Undefined:
        return ORVScriptValue();
      case Kind::Boolean:
        return ORVScriptValue::boolean(jsc_value_to_boolean(value));
      case Kind::Number:
        return ORVScriptValue::number(jsc_value_to_double(value));
      case Kind::String:
        return ORVScriptValue::string(text(value));
      case Kind::Function:
        return ORVScriptValue::opaque("a function");
      case Kind::Array:
        return readArray(value, depth);
      case Kind::Object:
        return readObject(value, depth);
      case Kind::Other:
        break;
    }
    return ORVScriptValue::opaque("a value of no JSON kind");
  }

  // The whole UTF-8 text, NUL characters included.
  static std::string text(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return std::string();
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string result(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return result;
  }

  // Members and items that JSON leaves out.
  static bool leftOutOfJson(Kind kind) { return kind == Kind::Undefined || kind == Kind::Function; }

  ORVScriptValue readArray(JSCValue* array, int depth) {
    ORVGObject<JSCValue> lengthValue(jsc_value_object_get_property(array, "length"));
    double length = lengthValue ? jsc_value_to_double(lengthValue.get()) : 0;
    if (!std::isfinite(length) || length < 0) length = 0;
    if (length > static_cast<double>(kMaxValues))
      return ORVScriptValue::opaque("an array with more than a million items");
    std::vector<ORVScriptValue> items;
    auto count = static_cast<guint>(length);
    items.reserve(count);
    for (guint i = 0; i < count; ++i) {
      ORVGObject<JSCValue> item(jsc_value_object_get_property_at_index(array, i));
      Kind kind = item ? kindOf(item.get()) : Kind::Undefined;
      if (leftOutOfJson(kind)) {
        items.emplace_back();
      } else {
        items.push_back(read(item.get(), kind, depth + 1));
      }
      if (count_ > kMaxValues) break;
    }
    return ORVScriptValue::array(std::move(items));
  }

  ORVScriptValue readObject(JSCValue* object, int depth) {
    std::vector<std::string> keys;
    std::vector<ORVScriptValue> values;
    gchar** names = jsc_value_object_enumerate_properties(object);
    for (gchar** name = names; name && *name; ++name) {
      ORVGObject<JSCValue> member(jsc_value_object_get_property(object, *name));
      if (!member) continue;
      Kind kind = kindOf(member.get());
      if (leftOutOfJson(kind)) continue;
      keys.emplace_back(*name);
      values.push_back(read(member.get(), kind, depth + 1));
      if (count_ > kMaxValues) break;
    }
    g_strfreev(names);
    return ORVScriptValue::object(std::move(keys), std::move(values));
  }

  size_t count_ = 0;
};

// The JSON text of a value made only of plain data, or "". It gives up (and
// the value is then read member by member) at the first value whose JSON
// text would not say what a member-by-member reading says: a number that is
// not finite or is -0, a function, symbol or big integer, an object that is
// not a plain object or array (a Date, a boxed string, a Map, a class
// instance), one with a toJSON method, a cycle, or more than a million parts.
// Made in the value's own context, whose built-ins a page cannot reach.
constexpr const char kPlainJsonSource[] = R"JS((function () {
  var stringify = JSON.stringify, prototypeOf = Object.getPrototypeOf, isArray = Array.isArray;
  var objectPrototype = Object.prototype, arrayPrototype = Array.prototype;
  var limit = 1000000, count = 0;
  function plainOnly(key, value) {
    var raw = this[key];
    if (++count > limit) throw 0;
    switch (typeof raw) {
      case "string": case "boolean": case "undefined": return value;
      case "number": if (raw === raw && raw !== Infinity && raw !== -Infinity && (raw !== 0 || 1 / raw > 0)) return value; throw 0;
      case "object":
        if (raw === null) return value;
        var prototype = prototypeOf(raw);
        if (prototype !== (isArray(raw) ? arrayPrototype : objectPrototype) || typeof raw.toJSON === "function") throw 0;
        return value;
      default: throw 0;
    }
  }
  return function (value) {
    count = 0;
    try { return stringify(value, plainOnly) || ""; } catch (e) { return ""; }
  };
})())JS";

// The plain-JSON function of `context`, made on first use. One context's
// function is kept (the shared context WebKit reads messages into); a value of
// another context replaces it. Main thread only.
JSCValue* plainJsonFunction(JSCContext* context) {
  static JSCContext* kept = nullptr;
  static JSCValue* function = nullptr;
  if (kept == context) return function;
  if (function) g_object_unref(function);  // also lets the old context go
  kept = context;
  function = nullptr;
  JSCValue* made = jsc_context_evaluate(context, kPlainJsonSource, -1);
  if (made && jsc_value_is_function(made) && !jsc_context_get_exception(context)) {
    function = made;  // holds `context` alive, so the pointer stays this context's
  } else {
    if (made) g_object_unref(made);
    jsc_context_clear_exception(context);
    kept = nullptr;  // try again next time rather than remember a dead pointer
  }
  return function;
}

// Builds the tree straight from JSON text, within the reader's limits: past
// them it stops, and the value is read member by member instead.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<ORVScriptValue> take() { return std::move(result_); }

  bool null() override { return add(ORVScriptValue()); }
  bool boolean(bool value) override { return add(ORVScriptValue::boolean(value)); }
  bool number_integer(number_integer_t value) override {
    return add(ORVScriptValue::number(static_cast<double>(value)));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return add(ORVScriptValue::number(static_cast<double>(value)));
  }
  bool number_float(number_float_t value, const string_t&) override { return add(ORVScriptValue::number(value)); }
  bool string(string_t& value) override { return add(ORVScriptValue::string(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t& value) override {
    frames_.back().keys.push_back(std::move(value));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool object;
    std::vector<std::string> keys;
    std::vector<ORVScriptValue> values;
  };

  bool add(ORVScriptValue value) {
    if (++count_ > kMaxValues) return false;
    if (frames_.empty()) {
      result_ = std::move(value);
    } else {
      frames_.back().values.push_back(std::move(value));
    }
    return true;
  }
  bool open(bool object) {
    if (++count_ > kMaxValues || static_cast<int>(frames_.size()) >= kMaxDepth) return false;
    frames_.push_back(Frame{object, {}, {}});
    if (object) frames_.back().keys.reserve(4);
    frames_.back().values.reserve(4);
    return true;
  }
  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    --count_;  // add() counts the finished value once more
    return add(frame.object ? ORVScriptValue::object(std::move(frame.keys), std::move(frame.values))
                            : ORVScriptValue::array(std::move(frame.values)));
  }

  std::vector<Frame> frames_;
  std::optional<ORVScriptValue> result_;
  size_t count_ = 0;
};

// The tree of plain data in one step, or none when the value must be read member by member.
std::optional<ORVScriptValue> plainValueOf(JSCValue* value) {
  JSCContext* context = jsc_value_get_context(value);
  // An exception pending from elsewhere is left for its owner to see.
  if (!context || jsc_context_get_exception(context)) return std::nullopt;
  JSCValue* function = plainJsonFunction(context);
  if (!function) return std::nullopt;
  ORVGObject<JSCValue> json(jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);  // the shared context stays as WebKit left it
    return std::nullopt;
  }
  // Every JavaScriptCore call takes the engine's lock: one call, one conversion.
  std::unique_ptr<char, decltype(&g_free)> text(json ? jsc_value_to_string(json.get()) : nullptr, &g_free);
  if (!text || !*text) return std::nullopt;
  TreeBuilder builder;
  // A lone surrogate (JSON.stringify writes it as a \u escape) has no UTF-8
  // form: the parser refuses it, and such a value is read member by member.
  const char* begin = text.get();
  if (!nlohmann::json::sax_parse(begin, begin + std::strlen(begin), &builder)) return std::nullopt;
  return builder.take();
}

}  // namespace

std::optional<ORVScriptValue> scriptValueOf(JSCValue* value) {
  if (!value) return std::nullopt;
  static int readings = 0;  // main thread only
  if (readings < kReadingsBeforeOneStep) {
    ++readings;
  } else if (std::optional<ORVScriptValue> plain = plainValueOf(value)) {
    return plain;  // never undefined
  }
  if (jsc_value_is_undefined(value)) return std::nullopt;
  return Reader().read(value, 0);
}

std::optional<ORVScriptValue> scriptValueOfByMembers(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  return Reader().read(value, 0);
}

}  // namespace orv
