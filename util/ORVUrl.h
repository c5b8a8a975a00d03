// ORVUrl: the web addresses the library builds, checks and sends, read by one
// parser with the rules of libcurl's URL API (which sends them), so that what
// the checks see is what goes on the wire.
//
// An address is "scheme:" then one to three slashes, an authority (an
// optional user part ending at the first "@", a host, an optional ":port"),
// then an optional path, "?query" and "#fragment". Refused: any control byte
// or space, no scheme, no host (but for file:), a backslash before the path
// (where a web engine would end the host), a host holding a character
// no host name may hold, an unclosed or ill-formed bracketed IPv6 address, a
// port that is not a number up to 65535. No part is decoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ORVUrl {
  // In lower case.
  std::string scheme;
  // Everything before the "@", password included; none without an "@".
  std::optional<std::string> user;
  // As written with its escapes decoded, but for the IP addresses: an IPv4 address in its dotted
  // four-number form ("127.1" is "127.0.0.1"), an IPv6 one in brackets in its
  // shortest lower-case form. Empty only for file: addresses.
  std::string host;
  std::optional<uint16_t> port;
  // "/" at least, its "." and ".." segments resolved.
  std::string path = "/";
  // Present after a "?", empty too; a "#" with nothing after it is no fragment.
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The parts of `text`, or none when it is refused (see above).
  static std::optional<ORVUrl> parse(std::string_view text);

  // The address written back: scheme, "://", user part, host, port, path,
  // query (unless empty) and fragment, each as held.
  std::string text() const;

  // "scheme://host" in lower case, with ":port" when it is not the scheme's
  // default; none unless the scheme is http or https.
  std::optional<std::string> origin() const;
};

namespace orv {

// 80 for http, 443 for https, else none.
std::optional<uint16_t> defaultPortOf(std::string_view scheme);

// True for "localhost", an IPv4 address in 127.0.0.0/8 and the IPv6 address
// ::1 (bracketed or not), in the form ORVUrl holds hosts.
bool isLoopbackHost(std::string_view host);

// Every byte but the unreserved ASCII letters, digits, "-", "_", "." and "~"
// as "%XX" (upper-case hexadecimal): fit for one path segment or one query
// name or value.
std::string percentEncode(std::string_view text);

// percentEncode(`value`) as one path segment: a segment that is exactly "."
// or ".." has its dots escaped too, so that it is no step.
std::string percentEncodePathSegment(std::string_view value);

// "%XX" sequences turned back into their bytes; any other byte, and a "%"
// not followed by two hexadecimal digits, as it is.
std::string percentDecode(std::string_view text);

// "name=value" items, each side percent-encoded, joined by "&".
std::string queryOf(const std::vector<std::pair<std::string, std::string>>& items);

// True when `text` holds a CR, an LF or a NUL: it cannot be one header line.
bool holdsLineBreakOrNul(std::string_view text);

}  // namespace orv
