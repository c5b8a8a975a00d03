// The host names the reference game service answers. Only the service's own
// names are answered, so that a page of another site cannot reach it through
// a name of its own that resolves to the service's address (DNS rebinding).
#pragma once

#include <string>
#include <vector>

#include "tools/service/ORVGameService.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace orvservice {

// Whether `host` (a name, an IPv4 address or a bracketed or bare IPv6 address) is loopback.
bool isLoopback(std::string host);

// What follows "http://" or "https://" in an origin; "" when it is not one
// (a path, a query, a fragment or user information, or another scheme).
std::string authorityOf(const std::string& origin);

// The name in a Host header: without its port, and for an IPv6 address with its brackets.
std::string hostNameOf(const std::string& header);

// The names `config` answers: its hostNames, its public URL's host, its
// address, and for a loopback address localhost, 127.0.0.1 and [::1].
std::vector<std::string> answeredHostNames(const ORVGameServiceConfig& config);

// Answers `res` 421, saying which names are answered, when `req` has a Host
// header naming none of `names` (case ignored); false when it may be served.
// A request without a Host header names no other site.
bool refusedForHostName(const std::vector<std::string>& names, const httplib::Request& req,
                        httplib::Response& res);

}  // namespace orvservice
