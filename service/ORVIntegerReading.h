// The integer reading of a JSON value, as the service client reads an answer's
// "code" and the game list reads its page and limit.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace orv {

// A number by its integer part (the fraction dropped), true as 1 and false as
// 0, a string by the decimal integer it begins with after white space and an
// optional sign (0 when it begins with none). Values beyond the 64-bit range
// read as its nearest end. None for null, an object, an array or a discarded
// value, which have no integer reading.
std::optional<int64_t> integerReadingOf(const nlohmann::json& value);

}  // namespace orv
