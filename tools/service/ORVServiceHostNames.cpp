// Host names read from origins and Host headers, and the check of a request's.
#include "tools/service/ORVServiceHostNames.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>

#include <algorithm>

namespace orvservice {

bool isLoopback(std::string host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string authorityOf(const std::string& origin) {
  size_t start = origin.rfind("https://", 0) == 0 ? 8 : origin.rfind("http://", 0) == 0 ? 7 : 0;
  if (start == 0) return std::string();
  std::string authority = origin.substr(start);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  if (authority.empty() || authority.find_first_of("/?#@ ") != std::string::npos) return std::string();
  return authority;
}

std::string hostNameOf(const std::string& header) {
  // An IPv6 address has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
  // "[::1]".
  if (!header.empty() && header.front() == '[') {
    const size_t close = header.find(']');
    return close == std::string::npos ? header : header.substr(0, close + 1);
  }
  // Without a port rfind gives npos, which as a length keeps the whole name.
  return header.substr(0, header.rfind(':'));
}

std::vector<std::string> answeredHostNames(const ORVGameServiceConfig& config) {
  std::vector<std::string> names = config.hostNames;
  if (!config.publicUrl.empty()) names.push_back(hostNameOf(authorityOf(config.publicUrl)));
  // Brackets are added to match the form hostNameOf returns for a Host header.
  const std::string bracketed =
      config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
  names.push_back(bracketed);
  // A name may be listed twice, which changes only the list in the refusal's text.
  if (isLoopback(config.host)) {
    for (const char* loopback : {"localhost", "127.0.0.1", "[::1]"}) names.emplace_back(loopback);
  }
  return names;
}

bool refusedForHostName(const std::vector<std::string>& names, const httplib::Request& req,
                        httplib::Response& res) {
  // A request without a Host header, as HTTP/1.0 allows, is let through.
  if (!req.has_header("Host")) return false;
  const std::string name = hostNameOf(req.get_header_value("Host"));
  const bool own = std::any_of(names.begin(), names.end(), [&](const std::string& each) {
    // Whole names are compared and the port is already gone, so "LocalHost:99" matches localhost
    // but "localhost.other.example" does not.
    return strcasecmp(each.c_str(), name.c_str()) == 0;
  });
  if (own) return false;
  res.status = 421;
  std::string list;
  for (const std::string& each : names) list += (list.empty() ? "" : ", ") + each;
  res.set_content("the service answers only the host names " + list + "\n", "text/plain");
  return true;
}

}  // namespace orvservice
