#include "logging/ORVLogFormat.h"

#include <cstdarg>
#include <cstdio>

namespace orv {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    out.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return out;
}

std::string describe(const std::optional<std::string>& value) { return value ? *value : "(null)"; }

std::string maskedToken(const std::optional<std::string>& token) { return token ? "********" : "(null)"; }

std::string escapeControlCharacters(std::string_view text) {
  auto isControl = [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  };
  size_t first = 0;
  while (first < text.size() && !isControl(text[first])) ++first;
  if (first == text.size()) return std::string(text);

  std::string out(text.substr(0, first));
  out.reserve(text.size() + 16);
  for (size_t i = first; i < text.size(); ++i) {
    char c = text[i];
    if (!isControl(c)) {
      out += c;
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
        out += escaped;
      }
    }
  }
  return out;
}

}  // namespace orv
