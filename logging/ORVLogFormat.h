// How values are written into log messages: printf-style formatting, absent
// texts, the masked token, and the escaping that keeps every entry on one line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The text of an optional value in a log line: the value, or "(null)".
std::string describe(const std::optional<std::string>& value);

// The form in which a token shows in a log line: one fixed mask that reveals
// neither its value nor its length ("(null)" when there is no token).
std::string maskedToken(const std::optional<std::string>& token);

// `text` with every control character (below U+0020, NUL included, U+007F,
// and the C1 controls U+0080 to U+009F, a terminal's CSI among them), the
// line and paragraph separators U+2028 and U+2029, and the invisible format
// and bidi controls (U+200B to U+200F, U+202A to U+202E, U+2066 to U+2069,
// U+FEFF) written as an escape: \n, \r, \t, or \uXXXX. Text without them
// is returned unchanged; other bytes, UTF-8 or not, pass as they are.
std::string escapeControlCharacters(std::string_view text);

// Appends escapeControlCharacters(text) to `out`, without a copy in between.
void appendEscapedControlCharacters(std::string& out, std::string_view text);

}  // namespace orv
