// Fuzz target: the boolean reading of a string and the integer reading of a
// value. Beside "no crash", each reading must keep its defining properties:
// leading white space is skipped, characters after the deciding part are not
// looked at, and a JSON text's value reads the same as its string form.
#include <cctype>

#include "engine/ORVBooleanReading.h"
#include "fuzz/ORVFuzzSupport.h"
#include "service/ORVIntegerReading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  // Boolean: white space before, and anything after the deciding character, change nothing.
  const bool reading = orv::booleanReading(text);
  orvfuzz::check(orv::booleanReading(" \t\n" + text) == reading, "white space is skipped", text);
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  while (at < text.size() && text[at] == '0') ++at;
  if (at < text.size()) {
    orvfuzz::check(orv::booleanReading(text.substr(0, at + 1) + "\xff garbage") == reading,
                   "only the deciding character counts", text);
  }

  // Integer: a string reads by the integer it begins with, whatever follows a non-digit.
  const nlohmann::json asString = text;
  std::optional<int64_t> fromString = orv::integerReadingOf(asString);
  orvfuzz::check(fromString.has_value(), "a string has an integer reading", text);
  orvfuzz::check(orv::integerReadingOf(nlohmann::json(text + "x1")) == fromString,
                 "a trailing non-digit ends the number", text);
  orvfuzz::check(orv::integerReadingOf(nlohmann::json(" \t" + text)) == fromString, "white space is skipped",
                 text);

  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_discarded()) {
    std::optional<int64_t> value = orv::integerReadingOf(json);
    orvfuzz::check(value.has_value() == !(json.is_null() || json.is_structured()),
                   "which values have a reading", text);
    if (json.is_boolean())
      orvfuzz::check(*value == (json.get<bool>() ? 1 : 0), "booleans read as 1 and 0", text);
    if (json.is_number_unsigned()) {
      uint64_t number = json.get<uint64_t>();
      int64_t expected = number > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(number);
      orvfuzz::check(*value == expected, "an integer reads as itself", text);
    } else if (json.is_number_integer()) {
      orvfuzz::check(*value == json.get<int64_t>(), "an integer reads as itself", text);
    }
  }
  return 0;
}
