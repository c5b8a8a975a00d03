// A handle for a transfer: from the pool, set up for its kind unless it is
// already, then the request's own options.
#include "platform/curl/ORVCurlHandlePool.h"

#include "platform/curl/ORVCurlAnswer.h"
#include "platform/curl/ORVCurlProxy.h"
#include "platform/curl/ORVCurlResending.h"
#include "platform/curl/ORVCurlSockets.h"
#include "platform/curl/ORVCurlTransport.h"

using orvcurl::applyProxy;
using orvcurl::HandleKind;
using orvcurl::onBody;
using orvcurl::onHeader;
using orvcurl::onSending;
using orvcurl::onSocketClosing;
using orvcurl::onSocketOpened;

bool ORVCurlHttpClient::Transport::prepareHandle(Transfer& transfer) {
  const ORVHttpRequest& request = transfer.request;
  bool configured = false;
  CURL* easy = nullptr;
  if (!idleHandles.empty()) {
    IdleHandle& idle = idleHandles.back();
    easy = idle.easy;
    configured = idle.configured && idle.kind == transfer.kind;
    if (idle.configured && !configured) curl_easy_reset(easy);
    idleHandles.pop_back();
  } else {
    easy = curl_easy_init();
  }
  if (!easy) return false;
  transfer.easy = easy;
  const HandleKind& kind = transfer.kind;

  if (!configured) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    applyProxy(easy, kind.proxied, kind.caBundle);
    if (fixedAddresses) curl_easy_setopt(easy, CURLOPT_RESOLVE, fixedAddresses);
    if (tlsSessions) curl_easy_setopt(easy, CURLOPT_SHARE, tlsSessions);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kind.connectTimeoutMs);
    // Named, so that a firewall in front of the service that refuses an empty agent lets it through.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kind.userAgent.c_str());
    // HTTP/2 where the service offers it over TLS. A new TLS transfer waits for
    // a handshake under way, to share its connection if the service multiplexes,
    // rather than open one more; over plain HTTP it would wait for a whole answer.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (kind.https) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const auto& bundle = kind.caBundle) {
      // The bundle replaces the system's store rather than adding to it.
      curl_easy_setopt(easy, CURLOPT_CAINFO, bundle->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &onSending);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &onSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &sockets);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &onSocketClosing);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &sockets);
  }

  // The request's own.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList.get());
  const std::string& method = request.method;
  if (request.body || method == "POST") {
    const std::string& data = request.body ? *request.body : transfer.noBody;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data.data());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  transfer.idempotent = !request.body && (method == "GET" || method == "HEAD");
  return true;
}
