// The proxy choice of a transfer: the user's proxy from the environment, as
// ORVSettings::usesSystemProxy() says, through a CONNECT tunnel, never for a
// loopback host.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "util/ORVUrl.h"

namespace orvcurl {

// Whether `url` goes through the user's proxy: never for a loopback host,
// which the proxy could not reach as this machine, nor when the host turned
// proxies off.
bool mayUseProxy(const std::optional<ORVUrl>& parsed);

// The proxy of a transfer. curl reads the standard variables itself
// (https_proxy, HTTPS_PROXY, http_proxy, all_proxy, no_proxy) when no proxy is
// set; an empty one means none.
void applyProxy(CURL* easy, bool proxied, const std::optional<std::string>& bundle);

}  // namespace orvcurl
