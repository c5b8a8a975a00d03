// Reading a JavaScriptCore value into a value tree, with limits that keep a
// cyclic or hostile value from exhausting the stack or the time.
#include "platform/gtk/ORVGtkScriptValue.h"

#include <cmath>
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

  static std::string text(JSCValue* value) {
    char* utf8 = jsc_value_to_string(value);
    std::string result = utf8 ? utf8 : "";
    g_free(utf8);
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

}  // namespace

std::optional<ORVScriptValue> scriptValueOf(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  return Reader().read(value, 0);
}

}  // namespace orv
