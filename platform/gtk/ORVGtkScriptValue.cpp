// Reading a JavaScriptCore value into a value tree, with limits that keep a
// cyclic or hostile value from exhausting the stack or the time.
//
// Plain data (numbers, strings, booleans, null, plain objects and arrays) is
// read in one step: JSON.stringify in the value's own context, then a parse
// straight into the tree (simdjson). Anything else, or anything beyond the limits, is read
// member by member, which says what it could not read.
#include "platform/gtk/ORVGtkScriptValue.h"

#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/ORVGObject.h"

namespace orv {
namespace {

constexpr int kMaxDepth = 256;
constexpr size_t kMaxValues = 1000000;

// What the member-by-member reading asks of the value's own context: a
// string made well-formed (a lone UTF-16 surrogate, which has no UTF-8 form
// and would cut the text short, becomes U+FFFD), and an object's own
// enumerable members as [name, value, name, value...], whose names are read
// as whole texts (a name holding NUL is kept).
//
// WebKit's copy of a posted value turns an own "__proto__" member into the
// copy's prototype. A copy's objects otherwise all have Object.prototype, so a
// prototype without a "constructor" of its own (which every built-in
// prototype has) is that member, and is listed as one.
constexpr const char kMemberSource[] = R"JS((function () {
  var keys = Object.keys, toWellFormed = String.prototype.toWellFormed;
  var prototypeOf = Object.getPrototypeOf, objectPrototype = Object.prototype, isArray = Array.isArray;
  var hasOwn = Object.prototype.hasOwnProperty;
  return [
    function (text) { return toWellFormed.call(text); },
    function (object) {
      var names = keys(object), out = [];
      var prototype = prototypeOf(object);
      if (prototype !== null && prototype !== objectPrototype && !isArray(object) &&
          !hasOwn.call(prototype, "constructor")) {
        out.push("__proto__", prototype);
      }
      for (var i = 0; i < names.length; i++) out.push(names[i], object[names[i]]);
      return out;
    }
  ];
})())JS";

// The two functions of kMemberSource for `context`, made on first use; one
// context's are kept, as for the one-step reading. Main thread only.
struct MemberFunctions {
  JSCValue* wellFormed = nullptr;
  JSCValue* members = nullptr;
};
MemberFunctions memberFunctions(JSCContext* context) {
  static JSCContext* kept = nullptr;
  static MemberFunctions functions;
  if (kept == context) return functions;
  if (functions.wellFormed) g_object_unref(functions.wellFormed);
  if (functions.members) g_object_unref(functions.members);
  functions = MemberFunctions{};
  kept = nullptr;
  ORVGObject<JSCValue> made(jsc_context_evaluate(context, kMemberSource, -1));
  if (made && jsc_value_is_array(made.get()) && !jsc_context_get_exception(context)) {
    functions.wellFormed = jsc_value_object_get_property_at_index(made.get(), 0);
    functions.members = jsc_value_object_get_property_at_index(made.get(), 1);
    kept = context;  // the functions hold `context` alive
  }
  jsc_context_clear_exception(context);
  return functions;
}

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
        return ORVScriptValue::string(wellFormedText(value));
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

  // The text of a string value whole: made well-formed first when the
  // context allows (see kMemberSource), else as the engine converts it.
  static std::string wellFormedText(JSCValue* value) {
    JSCContext* context = jsc_value_get_context(value);
    if (context && !jsc_context_get_exception(context)) {
      if (JSCValue* function = memberFunctions(context).wellFormed) {
        ORVGObject<JSCValue> formed(jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
        if (!jsc_context_get_exception(context) && formed && jsc_value_is_string(formed.get())) {
          return text(formed.get());
        }
        jsc_context_clear_exception(context);
      }
    }
    return text(value);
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
    if (std::optional<ORVScriptValue> read = readOwnMembers(object, depth)) return std::move(*read);
    std::vector<std::string> keys;
    std::vector<ORVScriptValue> values;
    // A value whose members cannot be listed in its context (a throwing
    // getter or proxy trap) is read by the engine's own enumeration.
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

  // The object's own enumerable members, names whole, or none when its
  // context cannot list them.
  std::optional<ORVScriptValue> readOwnMembers(JSCValue* object, int depth) {
    JSCContext* context = jsc_value_get_context(object);
    if (!context || jsc_context_get_exception(context)) return std::nullopt;
    JSCValue* function = memberFunctions(context).members;
    if (!function) return std::nullopt;
    ORVGObject<JSCValue> list(jsc_value_function_call(function, JSC_TYPE_VALUE, object, G_TYPE_NONE));
    if (jsc_context_get_exception(context) || !list || !jsc_value_is_array(list.get())) {
      jsc_context_clear_exception(context);
      return std::nullopt;
    }
    ORVGObject<JSCValue> lengthValue(jsc_value_object_get_property(list.get(), "length"));
    double length = lengthValue ? jsc_value_to_double(lengthValue.get()) : 0;
    if (!std::isfinite(length) || length < 0 || length > 2.0 * static_cast<double>(kMaxValues))
      return std::nullopt;
    std::vector<std::string> keys;
    std::vector<ORVScriptValue> values;
    auto count = static_cast<guint>(length);
    for (guint i = 0; i + 1 < count; i += 2) {
      ORVGObject<JSCValue> name(jsc_value_object_get_property_at_index(list.get(), i));
      ORVGObject<JSCValue> member(jsc_value_object_get_property_at_index(list.get(), i + 1));
      if (!name || !member) continue;
      Kind kind = kindOf(member.get());
      if (leftOutOfJson(kind)) continue;
      keys.push_back(wellFormedText(name.get()));
      values.push_back(read(member.get(), kind, depth + 1));
      if (count_ > kMaxValues) break;
    }
    return ORVScriptValue::object(std::move(keys), std::move(values));
  }

  size_t count_ = 0;
};

// The JSON text of a value made only of plain data, or "". It gives up (and
// the value is then read member by member) at the first value whose JSON
// text would not say what a member-by-member reading says: a number that is
// not finite or is -0, a function, symbol or big integer, an object that is
// not a plain object or array (a Date, a boxed string, a Map, a class
// instance), one with a toJSON method, a structure deeper than 256 levels (a
// cycle among them), or more than a million parts.
//
// The value is checked by a walk of its own and then written by a plain
// JSON.stringify: a replacer function, called for every value, costs more
// than the walk and the plain call together, on small and large messages
// alike. Members are read twice (by the walk, then by JSON.stringify), as
// they are with a replacer.
// Made in the value's own context, whose built-ins a page cannot reach.
constexpr const char kPlainJsonSource[] = R"JS((function () {
  var stringify = JSON.stringify, prototypeOf = Object.getPrototypeOf, isArray = Array.isArray;
  var keys = Object.keys, objectPrototype = Object.prototype, arrayPrototype = Array.prototype;
  var limit = 1000000, maxDepth = 256, count = 0;
  function plain(value, depth) {
    if (++count > limit) return false;
    switch (typeof value) {
      case "string": case "boolean": case "undefined": return true;
      case "number":
        return value === value && value !== Infinity && value !== -Infinity && (value !== 0 || 1 / value > 0);
      case "object":
        if (value === null) return true;
        if (depth >= maxDepth) return false;
        var array = isArray(value);
        if (prototypeOf(value) !== (array ? arrayPrototype : objectPrototype)) return false;
        if (typeof value.toJSON === "function") return false;
        var i;
        if (array) {
          for (i = 0; i < value.length; i++) if (!plain(value[i], depth + 1)) return false;
        } else {
          var names = keys(value);
          for (i = 0; i < names.length; i++) if (!plain(value[names[i]], depth + 1)) return false;
        }
        return true;
      default: return false;
    }
  }
  return function (value) {
    count = 0;
    try { return plain(value, 0) ? stringify(value) || "" : ""; } catch (e) { return ""; }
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

// Builds the tree from a parsed JSON document, within the reader's limits:
// past them it gives up, and the value is read member by member instead.
class TreeBuilder {
 public:
  std::optional<ORVScriptValue> build(simdjson::dom::element element, int depth = 0) {
    if (++count_ > kMaxValues) return std::nullopt;
    switch (element.type()) {
      case simdjson::dom::element_type::NULL_VALUE:
        return ORVScriptValue();
      case simdjson::dom::element_type::BOOL:
        return ORVScriptValue::boolean(bool(element));
      case simdjson::dom::element_type::INT64:
        return ORVScriptValue::number(static_cast<double>(int64_t(element)));
      case simdjson::dom::element_type::UINT64:
        return ORVScriptValue::number(static_cast<double>(uint64_t(element)));
      case simdjson::dom::element_type::DOUBLE:
        return ORVScriptValue::number(double(element));
      case simdjson::dom::element_type::STRING:
        return ORVScriptValue::string(std::string(std::string_view(element)));
      case simdjson::dom::element_type::ARRAY: {
        if (depth >= kMaxDepth) return std::nullopt;  // its items would be too deep
        simdjson::dom::array array(element);
        std::vector<ORVScriptValue> items;
        items.reserve(array.size());  // the parser counts the items (up to 2^24 - 1)
        for (simdjson::dom::element item : array) {
          std::optional<ORVScriptValue> value = build(item, depth + 1);
          if (!value) return std::nullopt;
          items.push_back(std::move(*value));
        }
        return ORVScriptValue::array(std::move(items));
      }
      case simdjson::dom::element_type::OBJECT: {
        if (depth >= kMaxDepth) return std::nullopt;
        simdjson::dom::object object(element);
        std::vector<std::string> keys;
        std::vector<ORVScriptValue> values;
        keys.reserve(object.size());
        values.reserve(object.size());
        for (simdjson::dom::key_value_pair member : object) {
          std::optional<ORVScriptValue> value = build(member.value, depth + 1);
          if (!value) return std::nullopt;
          keys.emplace_back(member.key);
          values.push_back(std::move(*value));
        }
        return ORVScriptValue::object(std::move(keys), std::move(values));
      }
    }
    return std::nullopt;
  }

 private:
  size_t count_ = 0;
};

// The parser of the one-step reading, kept for reuse on the main thread. Its
// buffers grow by powers of two, so that messages of about one size allocate
// once, and are kept up to kKeptCapacity bytes of text (they take about 14
// bytes per byte of text); a larger text is parsed by a parser of its own,
// let go with it.
constexpr size_t kKeptCapacity = size_t(2) << 20;
constexpr size_t kLeastCapacity = size_t(64) << 10;

// The capacity the kept parser grows to for a text of `size` bytes, or 0 when
// the text is beyond what is kept.
size_t keptCapacityFor(size_t size) {
  if (size > kKeptCapacity) return 0;
  size_t capacity = kLeastCapacity;
  while (capacity < size) capacity *= 2;
  return capacity;
}

// The kept parser, and the padded copy of the text it reads (the parser reads
// a little past the end of its text, so it would otherwise make a fresh
// padded copy of every message).
struct KeptParser {
  simdjson::dom::parser parser{kKeptCapacity};
  std::vector<char> text;
};
KeptParser& keptParser() {
  static auto* kept = new KeptParser;
  return *kept;
}

// Parses `text` into `document` with the kept parser, or with `oneOff` when
// the text is larger than the kept parser may grow; false when it is no JSON
// (or memory for it is lacking).
bool parseJson(const char* text, size_t size, simdjson::dom::parser& oneOff,
               simdjson::dom::element& document) {
  size_t capacity = keptCapacityFor(size);
  if (!capacity) return oneOff.parse(text, size).get(document) == simdjson::SUCCESS;
  KeptParser& kept = keptParser();
  if (kept.parser.capacity() < size && kept.parser.allocate(capacity) != simdjson::SUCCESS) return false;
  if (kept.text.capacity() < size + simdjson::SIMDJSON_PADDING)
    kept.text.reserve(capacity + simdjson::SIMDJSON_PADDING);
  kept.text.assign(text, text + size);
  kept.text.resize(size + simdjson::SIMDJSON_PADDING, '\0');
  return kept.parser.parse(kept.text.data(), size, false).get(document) == simdjson::SUCCESS;
}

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
  // Every JavaScriptCore call takes the engine's lock: one call, one
  // conversion, which also says the text's length.
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> text(
      json ? jsc_value_to_string_as_bytes(json.get()) : nullptr, &g_bytes_unref);
  gsize size = 0;
  const auto* data = text ? static_cast<const char*>(g_bytes_get_data(text.get(), &size)) : nullptr;
  if (!data || size == 0) return std::nullopt;
  // A lone surrogate (JSON.stringify writes it as a \u escape) has no UTF-8
  // form: the parser refuses it, and such a value is read member by member.
  simdjson::dom::element document;
  simdjson::dom::parser oneOff;  // allocates nothing until it parses
  if (!parseJson(data, size, oneOff, document)) return std::nullopt;
  return TreeBuilder().build(document);
}

}  // namespace

std::optional<ORVScriptValue> scriptValueOf(JSCValue* value) {
  if (!value) return std::nullopt;
  if (std::optional<ORVScriptValue> plain = plainValueOf(value)) return plain;  // never undefined
  if (jsc_value_is_undefined(value)) return std::nullopt;
  return Reader().read(value, 0);
}

std::optional<ORVScriptValue> scriptValueOfByMembers(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  return Reader().read(value, 0);
}

}  // namespace orv
