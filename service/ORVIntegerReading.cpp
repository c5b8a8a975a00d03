// The integer reading of a JSON value.
#include "service/ORVIntegerReading.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orv {

std::optional<int64_t> integerReadingOf(const nlohmann::json& value) {
  using Limits = std::numeric_limits<int64_t>;
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case nlohmann::json::value_t::number_integer:
      return value.get<int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t number = value.get<uint64_t>();
      if (number > static_cast<uint64_t>(Limits::max())) return Limits::max();
      return static_cast<int64_t>(number);
    }
    case nlohmann::json::value_t::number_float: {
      double number = std::trunc(value.get<double>());
      if (std::isnan(number)) return 0;
      // -2^63 is exact in a double; 2^63 is the first value beyond the range.
      if (number >= 9223372036854775808.0) return Limits::max();
      if (number <= -9223372036854775808.0) return Limits::min();
      return static_cast<int64_t>(number);
    }
    case nlohmann::json::value_t::string: {
      // strtoll reads exactly that prefix and saturates at the range's ends.
      const std::string& text = value.get_ref<const std::string&>();
      long long number = std::strtoll(text.c_str(), nullptr, 10);
      return static_cast<int64_t>(number);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace orv
