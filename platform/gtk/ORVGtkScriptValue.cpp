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
  ORVScriptValue read(JSCValue* value, int depth) {
    if (++count_ > kMaxValues) return ORVScriptValue::opaque("a value with more than a million parts");
    if (depth > kMaxDepth) return ORVScriptValue::opaque("a value nested too deeply");
    if (jsc_value_is_null(value) || jsc_value_is_undefined(value)) return ORVScriptValue();
    if (jsc_value_is_boolean(value)) return ORVScriptValue::boolean(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value)) return ORVScriptValue::number(jsc_value_to_double(value));
    if (jsc_value_is_string(value)) return ORVScriptValue::string(text(value));
    if (jsc_value_is_function(value)) return ORVScriptValue::opaque("a function");
    if (jsc_value_is_array(value)) return readArray(value, depth);
    if (jsc_value_is_object(value)) return readObject(value, depth);
    return ORVScriptValue::opaque("a value of no JSON kind");
  }

 private:
  static std::string text(JSCValue* value) {
    char* utf8 = jsc_value_to_string(value);
    std::string result = utf8 ? utf8 : "";
    g_free(utf8);
    return result;
  }

  static bool leftOutOfJson(JSCValue* value) {
    return jsc_value_is_undefined(value) || jsc_value_is_function(value);
  }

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
      if (!item || leftOutOfJson(item.get())) {
        items.emplace_back();
      } else {
        items.push_back(read(item.get(), depth + 1));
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
      if (!member || leftOutOfJson(member.get())) continue;
      keys.emplace_back(*name);
      values.push_back(read(member.get(), depth + 1));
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
