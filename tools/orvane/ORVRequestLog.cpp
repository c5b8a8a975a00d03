// The request lines of `orvane serve`.
#include "tools/orvane/ORVRequestLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// The name of a query parameter, percent-decoded and in lower case.
std::string decodedName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // Only a percent sign with two hex digits after it is decoded, so "%54oken" becomes "token"; a
    // broken or cut escape stays as written.
    if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      out += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += name[i];
    }
  }
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Written in lower case because they are compared with decodedName()'s result. They match anywhere
// in a name, so "monkey" is masked too, for its "key".
const char* const kCredentialWords[] = {"token", "sign",   "secret",  "key",       "password",
                                        "passwd", "auth", "ticket", "session", "credential"};

bool namesACredential(const std::string& name) {
  std::string decoded = decodedName(name);
  return std::any_of(std::begin(kCredentialWords), std::end(kCredentialWords),
                     [&](const char* word) { return decoded.find(word) != std::string::npos; });
}

// A value that carries a query of its own (an address) with such a parameter in it.
bool carriesACredential(const std::string& value) {
  std::string decoded = decodedName(value);
  return std::any_of(std::begin(kCredentialWords), std::end(kCredentialWords), [&](const char* word) {
    // The first match is enough: an equals sign after a later match also comes after this one.
    size_t at = decoded.find(word);
    return at != std::string::npos && decoded.find('=', at) != std::string::npos;
  });
}

std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // Spaces are escaped too, so the only ones in a log line separate its three fields. Escaping
    // the backslash keeps a written "\x" distinct from an escape made here.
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

}  // namespace

std::string ORVRequestLogLine(const std::string& method, const std::string& target, int status) {
  size_t question = target.find('?');
  std::string masked = target.substr(0, question);
  if (question != std::string::npos) {
    masked += '?';
    std::string query = target.substr(question + 1);
    size_t start = 0;
    // Parts are copied in order with their separators, and a part without an equals sign stays
    // whole. "/p?a=1&to%6Ben=xyz&b" becomes "/p?a=1&to%6Ben=***&b": the name is decoded for the
    // test but written as it came.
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
  return printable(method) + " " + printable(masked) + " " + std::to_string(status);
}
