// The checks of a request and its header lines.
#include "platform/curl/ORVCurlRequestJob.h"

#include <new>

#include "util/ORVUrl.h"

namespace orvcurl {

std::string refusalOf(const ORVHttpRequest& request) {
  if (request.url.empty() || request.url.find('\0') != std::string::npos) return "the url is not valid";
  if (request.method.empty() ||
      request.method.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) {
    return "the method is not valid";
  }
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || orv::holdsLineBreakOrNul(name) || orv::holdsLineBreakOrNul(value) ||
        name.find(':') != std::string::npos) {
      return "a header holds CR, LF or NUL, or has no valid name";
    }
  }
  return std::string();
}

std::shared_ptr<curl_slist> headerLinesOf(const ORVHttpRequest& request) {
  curl_slist* lines = nullptr;
  std::string line;
  bool complete = true;
  for (const auto& [name, value] : request.headers) {
    // "Name:" would remove a header of curl's own; "Name;" sends an empty one.
    line.assign(name);
    if (value.empty()) {
      line += ';';
    } else {
      line.append(": ").append(value);
    }
    curl_slist* grown = curl_slist_append(lines, line.c_str());
    if (!grown) {
      complete = false;
      break;
    }
    lines = grown;
  }
  // No "Expect: 100-continue" round trip before a body.
  curl_slist* grown = complete ? curl_slist_append(lines, "Expect:") : nullptr;
  if (!grown) {
    curl_slist_free_all(lines);
    return nullptr;
  }
  try {
    return std::shared_ptr<curl_slist>(grown, &curl_slist_free_all);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the deleter has freed the lines already
  }
}

}  // namespace orvcurl
