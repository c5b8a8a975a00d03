// How values are written into log messages. These run for every printed line,
// so they write straight into their result, without intermediate copies.
#include "logging/ORVLogFormat.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orv {

std::string format(const char* fmt, ...) {
  // Most messages fit the stack buffer and are formatted once; a longer one
  // is formatted again into a string of its measured size.
  char small[256];
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  std::string out;
  if (size > 0 && static_cast<size_t>(size) < sizeof small) {
    out.assign(small, static_cast<size_t>(size));
  } else if (size > 0) {
    out.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return out;
}

std::string describe(const std::optional<std::string>& value) { return value ? *value : "(null)"; }

std::string maskedToken(const std::optional<std::string>& token) { return token ? "********" : "(null)"; }

namespace {

bool isControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// True when one of the eight bytes at `at` is a control character. Each byte
// below 0x20 turns its top bit on in `below`; each 0x7f becomes 0 in `del`
// and turns on its top bit in the same way (exact for "any", which is all we ask).
bool anyControlIn8(const char* at) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
  uint64_t del = word ^ (kOnes * 0x7f);
  uint64_t isDel = (del - kOnes) & ~del & kHighs;
  return (below | isDel) != 0;
}

// The index of the first control character in `text` from `from` on, or its size.
size_t findControl(std::string_view text, size_t from) {
  size_t i = from;
  while (i + 8 <= text.size() && !anyControlIn8(text.data() + i)) i += 8;
  while (i < text.size() && !isControl(text[i])) ++i;
  return i;
}

}  // namespace

void appendEscapedControlCharacters(std::string& out, std::string_view text) {
  size_t start = 0;  // the first character not yet appended
  for (size_t i = findControl(text, 0); i < text.size(); i = findControl(text, i + 1)) {
    out.append(text.data() + start, i - start);
    start = i + 1;
    switch (char c = text[i]) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        auto byte = static_cast<unsigned char>(c);
        const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xf]};
        out.append(escaped, sizeof escaped);
      }
    }
  }
  out.append(text.data() + start, text.size() - start);
}

std::string escapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscapedControlCharacters(out, text);
  return out;
}

}  // namespace orv
