// The Linux desktop backend's HTTP client: libcurl's multi interface on one
// transport thread, and a completion thread that calls the completions, so
// that a slow completion never holds up the other requests.
//
// The thread starts with the first request. Many requests are in flight at
// once; a new one wakes the thread at once, unless its host's connections are
// full with others waiting before it (the next transfer to end wakes it
// then). Every request ends: connect and total time-outs come from
// ORVSettings, TLS peers and host names are verified (against
// ORVSettings::caBundlePath() when one is set), redirects are not followed (a
// redirect is an answer like any other), and the user's
// proxy from the environment is used as ORVSettings::usesSystemProxy() says
// (through a CONNECT tunnel, never for a loopback host). A request goes again
// only where the service never processed it (an HTTP/2 stream it refused, an
// idempotent GET); a POST sent over HTTP/1 that got no answer ends with a
// transport error instead. Destroying the client ends every request still in
// flight with a transport error before the threads stop.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "orvane/ORVHttpClient.h"

class ORVCurlHttpClient final : public ORVHttpClient {
 public:
  ORVCurlHttpClient();
  // Resolves the names of `fixedAddresses` ("name:port:address", as curl's
  // --resolve takes them) to those addresses ahead of the system's resolver:
  // for tests that reach a loopback peer under another name.
  explicit ORVCurlHttpClient(const std::vector<std::string>& fixedAddresses);
  // The longest the transport thread waits with nothing to do before it looks
  // again (a second by default). Every request, completion and time-out wakes
  // it by itself; tests make this far longer to show that nothing waits for it.
  ORVCurlHttpClient(const std::vector<std::string>& fixedAddresses, std::chrono::milliseconds idleWait);
  ~ORVCurlHttpClient() override;
  ORVCurlHttpClient(const ORVCurlHttpClient&) = delete;
  ORVCurlHttpClient& operator=(const ORVCurlHttpClient&) = delete;

  // What the User-Agent says of the platform, in its parentheses ("Linux;
  // GTK 3"): "OrvaneGameEngineKit/<version> (<platform>)", after the host's
  // ORVSettings::userAgentProduct() when set. "Linux" until set; set it
  // before the first request.
  void setUserAgentPlatform(const std::string& platform);

  void send(ORVHttpRequest request, ORVHttpCompletion completion) override;
  void runOnCompletionThread(std::function<void()> task) override;

  // The largest response body accepted is ORVSettings::maxResponseBodyBytes(),
  // read when a request starts; a longer body ends the request with a
  // transport error.

 private:
  struct Transport;
  // Shared with the transport thread, which outlives the client when the
  // client is destroyed from a completion.
  std::shared_ptr<Transport> transport_;
  std::string userAgent_;  // the engine's own token and the platform, set before the first request
};
