// The state the reference game service's threads share, and the parts of its
// work that its files divide among themselves:
//   ORVGameService.cpp       start (the server, its routes and handlers), stop, the public accessors
//   ORVServiceOperations.cpp the operations: the token, the time window, the signature, the answers
//   ORVServiceFaults.cpp     the faults a test switches on per path
//   ORVRoomEventStream.cpp   a room's event stream and the key that opens it
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "tools/service/ORVBoundedRecords.h"
#include "tools/service/ORVConnectionCount.h"
#include "tools/service/ORVGameService.h"
#include "tools/service/ORVServiceRoute.h"
#include "util/ORVMutex.h"

namespace orvservice {

// 32 random bytes as hexadecimal, from the system's source.
std::string randomSecret();

}  // namespace orvservice

struct ORVGameService::Impl {
  using Route = orvservice::Route;
  template <class Record>
  using BoundedRecords = orvservice::BoundedRecords<Record>;
  using ConnectionCount = orvservice::ConnectionCount;

  explicit Impl(ORVGameServiceConfig c)
      : config(std::move(c)),
        tokens(config.tokens),
        received(config.maxRecords, config.maxRecordBytes),
        accepted(config.maxRecords, config.maxRecordBytes),
        streamSecret(orvservice::randomSecret()) {}

  void handle(const httplib::Request& req, httplib::Response& res);
  bool applyFault(const ORVServiceFault& fault, httplib::Response& res);
  // Waits `delay` or until stop(); false when the service is stopping.
  bool waitUnlessStopping(std::chrono::milliseconds delay);
  void serve(const Route& route, const httplib::Request& req, httplib::Response& res);

  const ORVGameServiceConfig config;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  std::atomic<bool> listenerEnded{false};
  int port = 0;
  sockaddr_storage address{};  // where the server listens
  bool started = false;

  mutable orv::Mutex mutex;
  orv::CondVar stopSignal;
  bool stopping ORV_GUARDED_BY(mutex) = false;
  std::set<std::string> tokens ORV_GUARDED_BY(mutex);
  std::map<std::string, ORVServiceFault> faults ORV_GUARDED_BY(mutex);
  BoundedRecords<ORVReceivedRequest> received ORV_GUARDED_BY(mutex);
  BoundedRecords<ORVServiceEvent> accepted ORV_GUARDED_BY(mutex);
  uint64_t refused ORV_GUARDED_BY(mutex) = 0;  // room requests whose token was not accepted
  orv::CondVar eventAdded;                     // signalled with mutex when `accepted` grows
  // What a room's event stream key is made from: known to no one outside.
  const std::string streamSecret;
  size_t openStreams ORV_GUARDED_BY(mutex) = 0;

  bool tokenAccepted(const httplib::Request& req) const ORV_EXCLUDES(mutex);
  // The key a room's event stream asks for: only a page that joined the room gets it.
  std::string streamKey(const std::string& appId, const std::string& gameId, const std::string& roomId) const;
  std::string eventsTarget(const std::string& appId, const std::string& gameId,
                           const std::string& roomId) const;
  ConnectionCount connections;

  void streamRoomEvents(const httplib::Request& req, httplib::Response& res);
};
