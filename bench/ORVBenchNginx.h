// Where the programs that send gifts send them: the reference service in the
// program itself, or, with --nginx, the nginx that scripts/bench runs on
// loopback with bench/nginx-gifts.conf. That nginx answers the join and the
// gift routes itself, with the answers the reference service gives, so that
// the rows against it measure the clients and not the service. scripts/bench
// names it in the environment:
//   ORVANE_BENCH_NGINX_HTTP   its plain HTTP/1.1 origin ("http://127.0.0.1:PORT")
//   ORVANE_BENCH_NGINX_HTTPS  its TLS origin, HTTP/2 offered by ALPN beside HTTP/1.1
//   ORVANE_BENCH_NGINX_CA     the CA (PEM) that signed its certificate
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/ORVBenchService.h"
#include "bench/ORVBenchSupport.h"

namespace orvbench {

struct GiftTarget {
  std::unique_ptr<ORVGameService> service;  // null against nginx
  std::string origin;
  std::string caPath;  // the CA to verify the peer with, over TLS
  // How many gifts the peer has taken so far: the reference service counts
  // them; nginx keeps no count, so a run there relies on every answer.
  size_t giftsAccepted() const { return service ? service->eventsForRoom(kRoomId).size() : 0; }
};

inline std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) {
    std::fprintf(stderr, "--nginx needs %s (scripts/bench sets it when it starts nginx)\n", name);
    std::exit(1);
  }
  return value;
}

// The peer that `options` name, started when it is the reference service.
inline GiftTarget startGiftTarget(const Options& options, const std::string& dir) {
  GiftTarget target;
  if (options.nginx) {
    target.origin = environmentValue(options.https ? "ORVANE_BENCH_NGINX_HTTPS" : "ORVANE_BENCH_NGINX_HTTP");
    if (options.https) target.caPath = environmentValue("ORVANE_BENCH_NGINX_CA");
    return target;
  }
  target.service = startRequestService(options.connections, options.https, dir, &target.caPath);
  target.origin = target.service->origin();
  return target;
}

}  // namespace orvbench
