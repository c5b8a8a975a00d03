// The boolean reading of a string, as the environment switch and the service
// answers read a host's or a service's word.
#pragma once

#include <string_view>

namespace orv {

// Skips leading white space, then an optional "+" or "-", then any zeros;
// true when the next character is Y, y, T, t or a digit 1 to 9, false
// otherwise (also when nothing follows). Later characters are not looked at:
// "true", "YES", "1" and "+01" read true; "false", "no", "0", "00", "0.5" and
// "" read false.
bool booleanReading(std::string_view text);

}  // namespace orv
