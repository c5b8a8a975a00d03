// The reference game service as every whole-process benchmark runs it: on
// loopback, in the benchmark's own process (engine and baseline programs
// alike, so that its cost falls on both sides), serving the benchmark page
// from bench/games, with the ids and the token both sides use.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/service/ORVTestCertificates.h"
#include "tests/support/ORVTestCanary.h"
#include "tools/service/ORVGameService.h"

namespace orvbench {

// The token both sides hand over: the test suite's canary, which nothing a run
// writes may show.
inline constexpr const char* kToken = orvtest::kCanary;
inline constexpr char kAppId[] = "bench-app";
inline constexpr char kUid[] = "bench-host-user";
inline constexpr char kGameId[] = "bench";
inline constexpr char kRoomId[] = "room-1";
inline constexpr char kUserId[] = "user-1";
inline constexpr char kRole[] = "player";
inline constexpr char kLanguage[] = "en";

// The exit status of a program that cannot run here (no display): the
// harness shows the row as skipped in a quick run and as failed otherwise.
inline constexpr int kSkipped = 77;

// Starts the service with `threads` connection threads, over HTTPS when
// `certificates` are given; exits with a message when it cannot start.
inline std::unique_ptr<ORVGameService> startService(size_t threads = 64,
                                                    const ORVTestCertificates* certificates = nullptr) {
  ORVGameServiceConfig config;
  config.gamesDirectory = ORVANE_BENCH_GAMES_DIR;
  config.tokens = {kToken};
  config.printAddress = false;
  config.threads = threads;
  if (certificates) {
    config.certificatePath = certificates->certificatePath;
    config.privateKeyPath = certificates->privateKeyPath;
  }
  auto service = std::make_unique<ORVGameService>(config);
  std::string error;
  if (!service->start(&error)) {
    std::fprintf(stderr, "the game service does not start: %s\n", error.c_str());
    std::exit(1);
  }
  return service;
}

// The service for the programs that send requests: a connection thread for
// every connection the client may open and a few more, over HTTPS with a CA
// made now in `dir` (its path in `caPath`) when `https`.
inline std::unique_ptr<ORVGameService> startRequestService(long connections, bool https,
                                                           const std::string& dir, std::string* caPath) {
  std::optional<ORVTestCertificates> certificates;
  if (https) {
    certificates = ORVTestCertificates::make(dir);
    if (!certificates) {
      std::fprintf(stderr, "openssl could not make the certificates\n");
      std::exit(1);
    }
    *caPath = certificates->caPath;
  }
  return startService(static_cast<size_t>(connections) + 16, certificates ? &*certificates : nullptr);
}

// The join address of the benchmark game at `origin`, without the query.
inline std::string joinAddress(const std::string& origin) {
  return origin + "/cn/v1.0/projects/" + kAppId + "/game-service/games/" + kGameId + "/rooms/" + kRoomId +
         "/users/" + kUserId + "/join";
}

// The gift address of the benchmark game at `origin`.
inline std::string giftAddress(const std::string& origin) {
  return origin + "/cn/v1.0/projects/" + kAppId + "/game-service/games/" + kGameId + "/rooms/" + kRoomId +
         "/users/" + kUserId + "/send/gift";
}

// The body of gift `index`, as the host hands it over.
inline std::string giftBody(long index) {
  return "{\"giftId\":\"rose\",\"count\":1,\"serial\":" + std::to_string(index) + "}";
}

}  // namespace orvbench
