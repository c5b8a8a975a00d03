// ORVScriptValue: the value tree of page messages, and its JSON text both ways.
#include "orvane/ORVScriptValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Scans of text eight bytes at a time, for the long strings of large
// messages: each answers for a whole word whether any of its bytes is one
// that must be looked at, and the caller goes byte by byte only through words
// that have one.
constexpr uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

uint64_t wordAt(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
// Non-zero when a byte of `word` is zero.
constexpr uint64_t anyZeroByte(uint64_t word) { return (word - kEveryByte) & ~word & kHighBits; }
// Non-zero when a byte of `word` equals `byte`.
constexpr uint64_t anyByteEqual(uint64_t word, unsigned char byte) {
  return anyZeroByte(word ^ (kEveryByte * byte));
}
// Non-zero when a byte of `word` is below `limit` (at most 128).
constexpr uint64_t anyByteBelow(uint64_t word, unsigned limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}
// Non-zero when a byte of `word` is above `limit` (at most 127).
constexpr uint64_t anyByteAbove(uint64_t word, unsigned limit) {
  return ((word + kEveryByte * (127 - limit)) | word) & kHighBits;
}

#if defined(__GNUC__)
// Long strings go sixteen bytes at a time where the compiler has vectors (GCC
// and Clang: SSE2 on x86-64, NEON on ARM), sixty-four to a step while nothing
// is found: a message of a megabyte is mostly one such run. A comparison
// makes each lane all ones or all zeros.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

Bytes16 load16(const char* at) {
  Bytes16 bytes;
  std::memcpy(&bytes, at, sizeof bytes);
  return bytes;
}
Bytes16 quoteOrBackslashLanes(Bytes16 bytes) {
  return reinterpret_cast<Bytes16>((bytes == '"') | (bytes == '\\'));
}
// Lanes that are not printable ASCII, or are a quote or backslash.
Bytes16 notPlainLanes(Bytes16 bytes) {
  return reinterpret_cast<Bytes16>((bytes < 0x20) | (bytes > 0x7e)) | quoteOrBackslashLanes(bytes);
}
bool anyLane(Bytes16 lanes) {
  uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}
#endif

// True when every byte of `text` is printable ASCII other than a quote or backslash.
bool plainAscii(const std::string& text) {
  const char* at = text.data();
  const char* const end = at + text.size();
#if defined(__GNUC__)
  for (; end - at >= 64; at += 64) {
    if (anyLane(notPlainLanes(load16(at)) | notPlainLanes(load16(at + 16)) | notPlainLanes(load16(at + 32)) |
                notPlainLanes(load16(at + 48)))) {
      return false;
    }
  }
  for (; end - at >= 16; at += 16) {
    if (anyLane(notPlainLanes(load16(at)))) return false;
  }
#endif
  for (; end - at >= 8; at += 8) {
    uint64_t word = wordAt(at);
    if (anyByteBelow(word, 0x20) | anyByteAbove(word, 0x7E) | anyByteEqual(word, '"') |
        anyByteEqual(word, '\\')) {
      return false;
    }
  }
  for (; at != end; ++at) {
    auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
  }
  return true;
}

// The first quote or backslash in [at, end), or `end`.
const char* nextQuoteOrBackslash(const char* at, const char* end) {
#if defined(__GNUC__)
  while (end - at >= 64 &&
         !anyLane(quoteOrBackslashLanes(load16(at)) | quoteOrBackslashLanes(load16(at + 16)) |
                  quoteOrBackslashLanes(load16(at + 32)) | quoteOrBackslashLanes(load16(at + 48)))) {
    at += 64;
  }
  while (end - at >= 16 && !anyLane(quoteOrBackslashLanes(load16(at)))) at += 16;
#endif
  for (; end - at >= 8; at += 8) {
    uint64_t word = wordAt(at);
    if (anyByteEqual(word, '"') | anyByteEqual(word, '\\')) break;
  }
  for (; at != end; ++at) {
    if (*at == '"' || *at == '\\') return at;
  }
  return end;
}

// Makes room in `out` for `more` bytes and a few after them: a long text
// appended to a short one would otherwise take a string of exactly its size,
// which the quote or bracket after it makes grow again, copying it whole.
void roomFor(std::string& out, size_t more) {
  if (out.capacity() - out.size() < more + 16) out.reserve(out.size() + more + more / 8 + 64);
}

// Writes the compact JSON text of a value tree straight into one string, with
// no intermediate JSON document. A structural fault (a number that is not
// finite, an opaque value, too deep a tree) ends the walk at once; a string
// that is not UTF-8 is remembered and the walk goes on, so that a structural
// fault anywhere in the tree is the one reported, as it is the graver one.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  // False (with `whyNot`) on a structural fault.
  bool write(const ORVScriptValue& value, std::string& whyNot, int depth = 0) {
    if (depth > kMaxDepth) {
      whyNot = "the value is nested too deeply";
      return false;
    }
    switch (value.kind()) {
      case ORVScriptValue::Kind::Null:
        out_ += "null";
        return true;
      case ORVScriptValue::Kind::Boolean:
        out_ += value.booleanValue() ? "true" : "false";
        return true;
      case ORVScriptValue::Kind::Number:
        return writeNumber(value.numberValue(), whyNot);
      case ORVScriptValue::Kind::String:
        writeString(value.stringValue());
        return true;
      case ORVScriptValue::Kind::Array:
        out_ += '[';
        for (size_t i = 0; i < value.size(); ++i) {
          if (i) out_ += ',';
          if (!write(value.at(i), whyNot, depth + 1)) return false;
        }
        out_ += ']';
        return true;
      case ORVScriptValue::Kind::Object:
        out_ += '{';
        for (size_t i = 0; i < value.size(); ++i) {
          if (i) out_ += ',';
          writeString(value.keyAt(i));
          out_ += ':';
          if (!write(value.at(i), whyNot, depth + 1)) return false;
        }
        out_ += '}';
        return true;
      case ORVScriptValue::Kind::Opaque:
        whyNot = "a value without JSON form: " + value.stringValue();
        return false;
    }
    whyNot = "a value of unknown kind";
    return false;
  }

  // The reason of the first string that is not UTF-8, if any.
  const std::optional<std::string>& encodingFault() const { return encodingFault_; }

 private:
  bool writeNumber(double number, std::string& whyNot) {
    if (!std::isfinite(number)) {
      whyNot = orv::format("the number %g has no JSON form", number);
      return false;
    }
    // Page numbers are doubles; an integral one is written as an integer (3, not 3.0).
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (std::trunc(number) == number && number >= -kTwoTo63 && number < kTwoTo63) {
      char digits[24];
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(number));
      (void)error;  // 24 characters always hold a 64-bit integer
      out_.append(digits, end);
    } else {
      // Fractions keep nlohmann's shortest round-trip form.
      out_ += OrderedJson(number).dump();
    }
    return true;
  }

  // Most strings are printable ASCII with nothing to escape and are copied as
  // they are; any other goes through nlohmann's strict escaping, which refuses
  // text that is not UTF-8 rather than altering it.
  void writeString(const std::string& text) {
    if (plainAscii(text)) {
      roomFor(out_, text.size() + 2);
      out_ += '"';
      out_ += text;
      out_ += '"';
      return;
    }
    try {
      out_ += OrderedJson(text).dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
    } catch (const nlohmann::json::exception& error) {
      if (!encodingFault_) encodingFault_ = error.what();
    }
  }

  std::string& out_;
  std::optional<std::string> encodingFault_;
};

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

// `text` in double quotes, with a backslash before each quote and backslash;
// the runs between them are copied whole.
void quoted(const std::string& text, std::string& out) {
  roomFor(out, text.size() + 2);
  out += '"';
  const char* from = text.data();
  const char* const end = from + text.size();
  for (const char* at = nextQuoteOrBackslash(from, end); at != end; at = nextQuoteOrBackslash(at + 1, end)) {
    out.append(from, at);
    out += '\\';
    from = at;  // the quote or backslash itself starts the next run
  }
  out.append(from, end);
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
      } else if (std::trunc(number) == number && std::fabs(number) < 1e15 &&
                 !(number == 0 && std::signbit(number))) {
        // An integer below 10^15 reads the same in %.17g and as an integer.
        char digits[24];
        auto [end, error] = std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(number));
        (void)error;  // 24 characters always hold a 64-bit integer
        out.append(digits, end);
      } else {
        // 17 significant digits, as printf's %.17g writes them.
        char digits[32];
        auto [end, error] =
            std::to_chars(digits, digits + sizeof digits, number, std::chars_format::general, 17);
        (void)error;  // 32 characters always hold 17 digits, sign and exponent
        out.append(digits, end);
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
  keys.resize(count);
  values.resize(count);
  // Small objects, the usual ones, find a repeated name faster by a scan.
  constexpr size_t kScanLimit = 16;
  if (count <= kScanLimit) {
    bool repeated = false;
    for (size_t i = 1; i < count && !repeated; ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (keys[j] == keys[i]) {
          repeated = true;
          break;
        }
      }
    }
    if (!repeated) {  // the lists become the object as they are
      v.keys_ = std::move(keys);
      v.items_ = std::move(values);
      return v;
    }
  }
  // Room for every member up front: the names never move, so the index below
  // can view them in place instead of holding copies.
  v.keys_.reserve(count);
  v.items_.reserve(count);
  std::unordered_map<std::string_view, size_t> indexOf;
  if (count > kScanLimit) indexOf.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    size_t existing = v.keys_.size();
    if (count <= kScanLimit) {
      for (size_t j = 0; j < v.keys_.size(); ++j) {
        if (v.keys_[j] == keys[i]) {
          existing = j;
          break;
        }
      }
    } else if (auto it = indexOf.find(keys[i]); it != indexOf.end()) {
      existing = it->second;
    }
    if (existing < v.keys_.size()) {
      v.items_[existing] = std::move(values[i]);
    } else {
      v.keys_.push_back(std::move(keys[i]));
      v.items_.push_back(std::move(values[i]));
      if (count > kScanLimit) indexOf.emplace(v.keys_.back(), existing);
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
  std::string text;
  JsonWriter writer(text);
  std::string reason;
  if (!writer.write(*this, reason)) {
    if (whyNot) *whyNot = reason;
    return std::nullopt;
  }
  if (writer.encodingFault()) {
    if (whyNot) *whyNot = *writer.encodingFault();
    return std::nullopt;
  }
  return text;
}

std::optional<ORVScriptValue> ORVScriptValue::fromJsonText(std::string_view text) {
  OrderedJson json = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return fromJson(json);
}

std::string ORVScriptValue::description() const {
  std::string out;
  out.reserve(256);  // most page values are short: one allocation
  describeInto(*this, out);
  return out;
}
