// The reference game service on cpp-httplib: the server, its routes and
// handlers, stopping, and what the public interface reads of the shared
// state. The operations, the faults, the event streams, the files, the host
// names, the records and the request log each have a file of their own.
#include "tools/service/ORVGameService.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "tools/service/ORVGameServiceImpl.h"
#include "tools/service/ORVServedFiles.h"
#include "tools/service/ORVServiceAnswer.h"
#include "tools/service/ORVServiceHostNames.h"
#include "tools/service/ORVServiceListening.h"
#include "tools/service/ORVServiceRequestLog.h"

using orvservice::answerJson;

namespace {

constexpr size_t kMaxBodyBytes = 1u << 20;

}  // namespace

// Header names are compared without regard to case and the first match wins. Comparing the lengths
// first keeps a mere prefix from matching. An absent header and an empty one both give the empty
// string.
std::string ORVReceivedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.c_str(), name.c_str(), key.size()) == 0) return value;
  }
  return std::string();
}

bool ORVGameService::Impl::waitUnlessStopping(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + delay;
  orv::MutexLock lock(&mutex);
  while (!stopping) {
    if (!stopSignal.waitUntil(mutex, deadline)) break;
  }
  return !stopping;
}

ORVGameService::ORVGameService(ORVGameServiceConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

// Makes dropping the object enough to end its threads. After an explicit stop() the second call
// returns at once.
ORVGameService::~ORVGameService() { stop(); }

bool ORVGameService::start(std::string* error) {
  auto fail = [error](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  Impl& impl = *impl_;
  if (impl.started) return fail("the service was started before");
  const ORVGameServiceConfig& config = impl.config;
  if (!config.allowNonLoopback && !orvservice::isLoopback(config.host)) {
    return fail("the host " + config.host + " is not a loopback address");
  }
  if (!config.publicUrl.empty() && orvservice::authorityOf(config.publicUrl).empty()) {
    return fail("the public URL " + config.publicUrl + " is not an http or https origin (no path)");
  }
  bool https = config.certificatePath && config.privateKeyPath;
  std::function<void()> widenBacklog;
  if (https) {
    auto server = std::make_unique<orvservice::HttpsServer>(config.certificatePath->c_str(),
                                                            config.privateKeyPath->c_str());
    widenBacklog = [raw = server.get(), &impl] {
      raw->widenBacklog();
      impl.address = raw->boundAddress();
    };
    impl.server = std::move(server);
  } else {
    auto server = std::make_unique<orvservice::HttpServer>();
    widenBacklog = [raw = server.get(), &impl] {
      raw->widenBacklog();
      impl.address = raw->boundAddress();
    };
    impl.server = std::move(server);
  }
  if (!impl.server->is_valid()) return fail("the certificate or the private key does not load");

  httplib::Server& server = *impl.server;
  size_t threads = config.threads > 0 ? config.threads : 1;
  server.new_task_queue = [threads, &impl] {
    return new orvservice::CountingThreadPool(threads, impl.connections);
  };
  server.set_keep_alive_timeout(std::max<time_t>(1, config.keepAliveTimeout.count()));
  server.set_keep_alive_max_count(std::max<size_t>(1, config.keepAliveRequests));
  // An answer goes out at once, not after the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kMaxBodyBytes);
  // A port already in use is refused, not shared: SO_REUSEADDR alone (the
  // server's default adds SO_REUSEPORT, which lets a second service listen too).
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Only the service's own names are answered (see ORVServiceHostNames.h).
  // Then, before any route, the answer delay, so that game pages and the
  // bridge script wait as the operations do.
  server.set_pre_routing_handler([names = orvservice::answeredHostNames(config), &impl](
                                     const httplib::Request& req, httplib::Response& res) {
    orvservice::noteRequestRead();
    if (orvservice::refusedForHostName(names, req, res)) return httplib::Server::HandlerResponse::Handled;
    if (impl.waitUnlessStopping(impl.config.answerDelay)) return httplib::Server::HandlerResponse::Unhandled;
    answerJson(res, {{"code", 503}, {"msg", "the service is stopping"}}, 503);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.handle(req, res); };
  // Every service path; [\s\S] also matches an encoded line break.
  const char* pattern = R"(/cn/[\s\S]*)";
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Delete(pattern, handler);
  // A page loaded again (a game developer's reload) asks for its files again:
  // nothing is cached. The bridge stands in when the folder has none of its own.
  if (!config.gamesDirectory.empty() || !config.bridgeScriptPath.empty()) {
    server.Get(R"(/games/([\s\S]*))", [&impl](const httplib::Request& req, httplib::Response& res) {
      orvservice::answerGameFile(impl.config, req.matches[1], res);
    });
  }
  // A load balancer's or a supervisor's check that the service answers.
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("ok\n", "text/plain");
  });
  if (config.onRequest) {
    server.set_logger([&impl](const httplib::Request& req, const httplib::Response& res) {
      impl.config.onRequest(orvservice::answeredRequestOf(req, res));
    });
  }
  server.Get("/events", [&impl](const httplib::Request& req, httplib::Response& res) {
    impl.streamRoomEvents(req, res);
  });

  int bound = config.port == 0 ? server.bind_to_any_port(config.host)
                               : (server.bind_to_port(config.host, config.port) ? config.port : -1);
  if (bound <= 0) {
    if (config.port == 0)
      return fail("no port can be bound on " + config.host + ": " +
                  orvservice::bindFailureOf(config.host, 0));
    return fail("the port " + std::to_string(config.port) + " cannot be bound on " + config.host + ": " +
                orvservice::bindFailureOf(config.host, config.port));
  }
  widenBacklog();
  impl.port = bound;
  impl.started = true;
  impl.listener = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.listenerEnded = true;
  });
  // stop() only reaches a server that has begun listening.
  while (!server.is_running() && !impl.listenerEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (config.printAddress) {
    std::printf("ORVGameService listening on %s\n", origin().c_str());
    std::fflush(stdout);
  }
  return true;
}

void ORVGameService::stop() {
  Impl& impl = *impl_;
  if (!impl.started) return;
  {
    orv::MutexLock lock(&impl.mutex);
    if (impl.stopping) return;
    impl.stopping = true;
  }
  impl.stopSignal.notifyAll();
  impl.eventAdded.notifyAll();
  impl.server->stop();
  // Accepts no more; now the threads waiting on kept-alive connections end at once.
  orvservice::shutDownConnectionsTo(impl.address);
  if (impl.listener.joinable()) impl.listener.join();
}

int ORVGameService::port() const { return impl_->port; }

// Uses the bound port, so the address is complete only after a successful start(); before that it
// ends in 0.
std::string ORVGameService::origin() const {
  const ORVGameServiceConfig& config = impl_->config;
  std::string scheme = config.certificatePath && config.privateKeyPath ? "https" : "http";
  std::string host = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
  return scheme + "://" + host + ":" + std::to_string(impl_->port);
}

size_t ORVGameService::peakConnections() const { return impl_->connections.peak(); }

size_t ORVGameService::acceptedConnections() const { return impl_->connections.accepted(); }

size_t ORVGameService::openConnections() const { return impl_->connections.open(); }

// Replaces the whole set. It applies to the next token check, and requests already past theirs go
// on.
void ORVGameService::setTokens(std::set<std::string> tokens) {
  orv::MutexLock lock(&impl_->mutex);
  impl_->tokens = std::move(tokens);
}

// The path must be written as clients send it, with its percent encoding and without the query,
// since handle() compares it as text. A second fault for a path replaces the first.
void ORVGameService::setFault(const std::string& path, ORVServiceFault fault) {
  orv::MutexLock lock(&impl_->mutex);
  impl_->faults[path] = std::move(fault);
}

void ORVGameService::clearFault(const std::string& path) {
  orv::MutexLock lock(&impl_->mutex);
  impl_->faults.erase(path);
}

void ORVGameService::clearFaults() {
  orv::MutexLock lock(&impl_->mutex);
  impl_->faults.clear();
}

std::vector<ORVReceivedRequest> ORVGameService::receivedRequests() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->received.all();
}

uint64_t ORVGameService::droppedRequests() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->received.dropped();
}

uint64_t ORVGameService::droppedEvents() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->accepted.dropped();
}

uint64_t ORVGameService::refusedRequests() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->refused;
}

std::string ORVGameService::roomEventsTarget(const std::string& appId, const std::string& gameId,
                                             const std::string& roomId) const {
  return impl_->eventsTarget(appId, gameId, roomId);
}

std::vector<ORVServiceEvent> ORVGameService::events() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->accepted.all();
}

std::vector<ORVServiceEvent> ORVGameService::eventsForRoom(const std::string& roomId) const {
  orv::MutexLock lock(&impl_->mutex);
  std::vector<ORVServiceEvent> found;
  for (const ORVServiceEvent& event : impl_->accepted.all()) {
    if (event.roomId == roomId) found.push_back(event);
  }
  return found;
}
