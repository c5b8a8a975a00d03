// The proxy options of a handle: none, or a verified CONNECT tunnel.
#include "platform/curl/ORVCurlProxy.h"

#include "orvane/ORVSettings.h"

namespace orvcurl {

bool mayUseProxy(const std::optional<ORVUrl>& parsed) {
  if (!ORVSettings::usesSystemProxy()) return false;
  return parsed && !parsed->host.empty() && !orv::isLoopbackHost(parsed->host);
}

void applyProxy(CURL* easy, bool proxied, const std::optional<std::string>& bundle) {
  if (!proxied) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return;
  }
  // A CONNECT tunnel for every request, so the proxy sees the peer's name and
  // port and, for https, ciphertext alone; the request's own headers (the
  // token) never go into the CONNECT, and its answer stays out of ours.
  curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An https proxy is verified as the service is.
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (bundle) {
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, bundle->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  }
}

}  // namespace orvcurl
