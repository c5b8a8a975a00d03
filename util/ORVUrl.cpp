// ORVUrl: the parser, the IP address forms, and percent-encoding.
#include "util/ORVUrl.h"

#include <array>

namespace orv {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == '.' || c == '~'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Characters a host name (not an IP literal) never holds.
constexpr std::string_view kHostStoppers = " \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()%";

// One number of an IPv4 address as the resolver reads it: "0x" hexadecimal,
// a leading "0" octal, else decimal. None for anything else or beyond 32 bits.
std::optional<uint64_t> ipv4Number(std::string_view text) {
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    base = 16;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == '0') {
    base = 8;
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int digit = hexValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (value > 0xffffffffu) return std::nullopt;
  }
  return value;
}

// `host` in dotted four-number form when it reads as an IPv4 address of one
// to four numbers ("127.1", "0x7f000001"), else none: then it is a name.
std::optional<std::string> normalizedIpv4(std::string_view host) {
  std::array<uint64_t, 4> parts{};
  size_t count = 0;
  for (size_t at = 0;;) {
    size_t dot = host.find('.', at);
    std::string_view piece =
        host.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (count == 4) return std::nullopt;
    std::optional<uint64_t> number = ipv4Number(piece);
    if (!number) return std::nullopt;
    parts[count++] = *number;
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  // The last number fills the bytes the others leave.
  uint64_t address = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    if (parts[i] > 255) return std::nullopt;
    address |= parts[i] << (24 - 8 * i);
  }
  const uint64_t last = parts[count - 1];
  if (last >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  address |= last;
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

// A strict dotted four-number IPv4 address (the tail of an IPv6 one).
std::optional<std::array<uint8_t, 4>> dottedQuad(std::string_view text) {
  std::array<uint8_t, 4> bytes{};
  size_t count = 0;
  for (size_t at = 0;;) {
    size_t dot = text.find('.', at);
    std::string_view piece =
        text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
    if (count == 4 || piece.empty() || piece.size() > 3 || (piece.size() > 1 && piece[0] == '0'))
      return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
      if (!isDigit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    bytes[count++] = static_cast<uint8_t>(value);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (count != 4) return std::nullopt;
  return bytes;
}

// The eight groups of an IPv6 address written without brackets, or none.
std::optional<std::array<uint16_t, 8>> ipv6Groups(std::string_view text) {
  std::array<uint16_t, 8> groups{};
  size_t count = 0;
  std::optional<size_t> gap;  // where "::" stands
  if (text.substr(0, 2) == "::") {
    gap = 0;
    text.remove_prefix(2);
  } else if (!text.empty() && text[0] == ':') {
    return std::nullopt;
  }
  while (!text.empty()) {
    size_t end = text.find(':');
    std::string_view piece = text.substr(0, end);
    if (piece.find('.') != std::string_view::npos) {
      // An IPv4 tail fills the last two groups and ends the address.
      if (end != std::string_view::npos || count > 6) return std::nullopt;
      std::optional<std::array<uint8_t, 4>> quad = dottedQuad(piece);
      if (!quad) return std::nullopt;
      groups[count++] = static_cast<uint16_t>((*quad)[0] << 8 | (*quad)[1]);
      groups[count++] = static_cast<uint16_t>((*quad)[2] << 8 | (*quad)[3]);
      text = {};
      break;
    }
    if (piece.empty() || piece.size() > 4 || count == 8) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
      int digit = hexValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups[count++] = static_cast<uint16_t>(value);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (!text.empty() && text[0] == ':') {
      if (gap) return std::nullopt;
      gap = count;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return std::nullopt;  // a last ":" alone
    }
  }
  if (gap) {
    if (count == 8) return std::nullopt;
    std::array<uint16_t, 8> spread{};
    size_t tail = count - *gap;
    for (size_t i = 0; i < *gap; ++i) spread[i] = groups[i];
    for (size_t i = 0; i < tail; ++i) spread[8 - tail + i] = groups[*gap + i];
    return spread;
  }
  if (count != 8) return std::nullopt;
  return groups;
}

// The shortest form of an IPv6 address: lower case, the longest run of two or
// more zero groups (the first of equal runs) as "::", an IPv4-mapped or
// -compatible tail as four numbers.
std::string ipv6Text(const std::array<uint16_t, 8>& groups) {
  size_t bestStart = 8, bestLength = 0;
  for (size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (bestLength < 2) bestStart = 8;

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      i += bestLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    if (i == 6 && bestStart == 0 && (bestLength == 6 || (bestLength == 5 && groups[5] == 0xffff))) {
      text += std::to_string(groups[6] >> 8) + "." + std::to_string(groups[6] & 0xffu) + "." +
              std::to_string(groups[7] >> 8) + "." + std::to_string(groups[7] & 0xffu);
      break;
    }
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (groups[i] >> shift) & 0xfu;
      if (leading && digit == 0 && shift > 0) continue;
      leading = false;
      text += kHex[digit];
    }
  }
  return text;
}

// "[address]" or "[address%25zone]" in its shortest form, from what stands
// between the brackets; none when it is no IPv6 address.
std::optional<std::string> bracketedIpv6(std::string_view inside) {
  std::string zone;
  if (size_t percent = inside.find('%'); percent != std::string_view::npos) {
    std::string_view rest = inside.substr(percent + 1);
    if (rest.substr(0, 2) == "25") rest.remove_prefix(2);
    if (rest.empty()) return std::nullopt;
    for (char c : rest) {
      if (!isUnreserved(c)) return std::nullopt;
    }
    zone = "%25" + std::string(rest);
    inside = inside.substr(0, percent);
  }
  std::optional<std::array<uint16_t, 8>> groups = ipv6Groups(inside);
  if (!groups) return std::nullopt;
  return "[" + ipv6Text(*groups) + zone + "]";
}

// `path` with its "." and ".." segments resolved, as a relative reference is.
std::string withoutDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    if (path.substr(0, 3) == "../") {
      path.remove_prefix(3);
    } else if (path.substr(0, 2) == "./" || path.substr(0, 3) == "/./") {
      // A leading "./" goes, and "/./" becomes "/": both lose their first two characters.
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.substr(0, 4) == "/../" || path == "/..") {
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      size_t next = path.find('/', 1);
      std::string_view segment = path.substr(0, next);
      out += segment;
      path.remove_prefix(segment.size());
    }
  }
  return out;
}

}  // namespace

std::optional<uint16_t> defaultPortOf(std::string_view scheme) {
  if (scheme == "http") return uint16_t{80};
  if (scheme == "https") return uint16_t{443};
  return std::nullopt;
}

}  // namespace orv

using namespace orv;

std::optional<ORVUrl> ORVUrl::parse(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return std::nullopt;
  }

  // The scheme: a letter, then letters, digits, "+", "-" or ".".
  size_t colon = 0;
  while (colon < text.size() && colon <= 40 &&
         (isAlpha(text[colon]) || (colon > 0 && (isDigit(text[colon]) || text[colon] == '+' ||
                                                 text[colon] == '-' || text[colon] == '.'))))
    ++colon;
  if (colon == 0 || colon > 40 || colon >= text.size() || text[colon] != ':') return std::nullopt;
  ORVUrl url;
  url.scheme = lowerCase(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  std::string_view authority;
  if (url.scheme == "file") {
    // No host but this machine's: "file:///p", "file://localhost/p", "file:/p".
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      size_t end = rest.find('/');
      std::string_view host = rest.substr(0, end);
      if (!host.empty() && host != "localhost" && host != "127.0.0.1") return std::nullopt;
      rest.remove_prefix(host.size());
    }
  } else {
    size_t slashes = 0;
    while (slashes < rest.size() && slashes < 4 && rest[slashes] == '/') ++slashes;
    if (slashes < 1 || slashes > 3) return std::nullopt;
    rest.remove_prefix(slashes);
    size_t end = rest.find_first_of("/?#");
    authority = rest.substr(0, end);
    rest.remove_prefix(authority.size());
    // A web engine ends the authority at a backslash too, where the URL API
    // reads on: such an address would name one host here and another there.
    if (authority.find('\\') != std::string_view::npos) return std::nullopt;

    if (size_t at = authority.find('@'); at != std::string_view::npos) {
      url.user = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority[0] == '[') {
      size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      std::optional<std::string> literal = bracketedIpv6(authority.substr(1, close - 1));
      if (!literal) return std::nullopt;
      url.host = std::move(*literal);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
        hasPort = true;
      }
    } else {
      size_t portColon = authority.find(':');
      host = authority.substr(0, portColon);
      if (portColon != std::string_view::npos) {
        port = authority.substr(portColon + 1);
        hasPort = true;
      }
      // A host is read with its escapes decoded, and then must be a name or an address.
      std::string name = percentDecode(host);
      if (name.empty() || name.find_first_of(kHostStoppers) != std::string::npos) return std::nullopt;
      for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
      }
      std::optional<std::string> ipv4 = normalizedIpv4(name);
      url.host = ipv4 ? std::move(*ipv4) : std::move(name);
    }
    // A ":" without a number names no port.
    if (hasPort && !port.empty()) {
      uint32_t number = 0;
      for (char c : port) {
        if (!isDigit(c)) return std::nullopt;
        number = number * 10 + static_cast<uint32_t>(c - '0');
        if (number > 0xffff) return std::nullopt;
      }
      url.port = static_cast<uint16_t>(number);
    }
  }

  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    if (hash + 1 < rest.size()) url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = withoutDotSegments(rest);
  if (url.path.empty() || url.path[0] != '/') url.path.insert(0, "/");
  return url;
}

std::string ORVUrl::text() const {
  std::string out = scheme + "://";
  if (user) out += *user + "@";
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query && !query->empty()) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<std::string> ORVUrl::origin() const {
  std::optional<uint16_t> standard = defaultPortOf(scheme);
  if (!standard || host.empty()) return std::nullopt;
  std::string out = scheme + "://" + lowerCase(host);
  if (port && *port != *standard) out += ":" + std::to_string(*port);
  return out;
}

namespace orv {

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (std::optional<std::array<uint8_t, 4>> quad = dottedQuad(host)) return (*quad)[0] == 127;
  if (std::optional<std::array<uint16_t, 8>> groups = ipv6Groups(host)) {
    return *groups == std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 1};
  }
  return false;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0f];
    }
  }
  return out;
}

std::string percentEncodePathSegment(std::string_view value) {
  if (value == ".") return "%2E";
  if (value == "..") return "%2E%2E";
  return percentEncode(value);
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string queryOf(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string out;
  for (const auto& [name, value] : items) {
    if (!out.empty()) out += '&';
    out += percentEncode(name);
    out += '=';
    out += percentEncode(value);
  }
  return out;
}

bool holdsLineBreakOrNul(std::string_view text) {
  // One pass over the text (find_first_of searches the set once per character).
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return true;
  }
  return false;
}

}  // namespace orv
