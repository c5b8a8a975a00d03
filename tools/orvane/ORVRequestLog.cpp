// The request lines of `orvane serve`.
#include "tools/orvane/ORVRequestLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// The name of a query parameter, percent-decoded and in lower case.
std::string decodedName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Both hex digits are checked first, so stoi() cannot throw, and a broken escape such as "%4"
    // or "%zz" is copied as it stands. "api%4Bey" gives "apiKey".
    if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      out += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += name[i];
    }
  }
  // Lowering comes after decoding because an escape can yield a capital: the K of %4B would
  // otherwise miss "key".
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// In lower case, since they are looked for in text that decodedName() has lowered.
const char* const kCredentialWords[] = {"token", "sign", "secret", "key",    "password", "passwd",    "pwd",
                                        "auth",  "jwt",  "bearer", "ticket", "session",  "credential"};

// A word counts wherever it stands in the name, so "naloToken" and "jsessionid" match, and so does
// "design" through "sign".
bool namesACredential(const std::string& name) {
  std::string decoded = decodedName(name);
  return std::any_of(std::begin(kCredentialWords), std::end(kCredentialWords),
                     [&](const char* word) { return decoded.find(word) != std::string::npos; });
}

// A value that carries a query of its own (an address) with such a parameter in it.
bool carriesACredential(const std::string& value) {
  std::string decoded = decodedName(value);
  return std::any_of(std::begin(kCredentialWords), std::end(kCredentialWords), [&](const char* word) {
    // The first occurrence is enough, since an '=' after a later one also comes after it.
    // "%2Fevents%3FnaloToken%3Dx" decodes to "/events?nalotoken=x", where '=' follows "token".
    size_t at = decoded.find(word);
    return at != std::string::npos && decoded.find('=', at) != std::string::npos;
  });
}

// The backslash is escaped too, so an escape written here differs from the same characters sent by
// a client. A space becomes \x20, which leaves plain spaces to separate the fields of the log
// line.
std::string printable(const std::string& text) {
  std::string out;
  // As unsigned char, the byte 0xc3 prints as "c3"; a negative char would widen to eight digits.
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

// `path` with the value of every ";name=value" parameter that names a credential masked.
std::string maskedPath(const std::string& path) {
  std::string masked;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const size_t semicolon = segment.find(';');
    if (semicolon != std::string::npos) {
      std::string kept = segment.substr(0, semicolon);
      size_t at = semicolon;
      // Each turn takes the text up to the next semicolon: "a;jsessionid=x;lang=en" keeps "a",
      // then adds ";jsessionid=***" and ";lang=en". Empty parameters are kept, so "a;;x" comes out
      // unchanged.
      while (at != std::string::npos) {
        const size_t next = segment.find(';', at + 1);
        std::string parameter =
            segment.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const size_t equals = parameter.find('=');
        if (equals != std::string::npos && (namesACredential(parameter.substr(0, equals)) ||
                                            carriesACredential(parameter.substr(equals + 1)))) {
          parameter = parameter.substr(0, equals) + "=***";
        }
        kept += ";" + parameter;
        at = next;
      }
      segment = kept;
    }
    masked += segment;
    if (slash == std::string::npos) break;
    masked += '/';
    start = slash + 1;
  }
  return masked;
}

}  // namespace

std::string ORVMaskedTarget(const std::string& target) {
  size_t question = target.find('?');
  // Without a '?' the position is npos, and substr() takes the whole target as the path.
  std::string masked = maskedPath(target.substr(0, question));
  if (question != std::string::npos) {
    masked += '?';
    std::string query = target.substr(question + 1);
    size_t start = 0;
    for (;;) {
      size_t amp = query.find('&', start);
      std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      size_t equals = part.find('=');
      std::string name = part.substr(0, equals);
      if (equals != std::string::npos &&
          (namesACredential(name) || carriesACredential(part.substr(equals + 1)))) {
        part = name + "=***";
      }
      masked += part;
      if (amp == std::string::npos) break;
      masked += '&';
      start = amp + 1;
    }
  }
  // Escaping comes last, so the separators and names are sought in the bytes as sent.
  return printable(masked);
}

std::string ORVRequestLogLine(const ORVAnsweredRequest& answered) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(answered.at.time_since_epoch()).count();
  // Division rounds toward zero, so a time before 1970 with a fraction needs one second less: -1
  // ms gives second -1 here and 999 ms below, not second 0 and -1 ms.
  const time_t seconds = static_cast<time_t>(millis / 1000 - (millis % 1000 < 0 ? 1 : 0));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char time[40];
  const size_t length = std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(time + length, sizeof time - length, ".%03dZ",
                static_cast<int>(((millis % 1000) + 1000) % 1000));
  char taken[32];
  // The count is in microseconds: 1460 gives 1.46, printed as "1.5ms".
  std::snprintf(taken, sizeof taken, "%.1fms", static_cast<double>(answered.duration.count()) / 1000.0);
  // An empty client is written "-", so the fields after it keep their places.
  std::string line = std::string(time) + " " + printable(answered.client.empty() ? "-" : answered.client) +
                     " " + printable(answered.method) + " " + ORVMaskedTarget(answered.target) + " " +
                     std::to_string(answered.status);
  if (answered.code) line += " code=" + std::to_string(*answered.code);
  return line + " " + taken;
}
