// What the time-to-a-ready-game programs share, engine and baseline alike:
// their own two flags, and the reference service answering after a delay.
//   --load first|later  time the first load in the process, or a later one
//                       (the same game loaded, shown ready and left first)
//   --delay MS          the service waits MS milliseconds before each answer
//                       (the join, the page), as a service far away would
// The other flags are the common ones (ORVBenchSupport.h).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ORVBenchService.h"
#include "bench/ORVBenchSupport.h"

namespace orvbench {

struct ReadyOptions {
  Options common;
  bool later = false;
  long delayMs = 0;
};

inline ReadyOptions parseReadyOptions(int argc, char** argv) {
  ReadyOptions options;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--load" && i + 1 < argc &&
        (std::string_view(argv[i + 1]) == "first" || std::string_view(argv[i + 1]) == "later")) {
      options.later = std::string_view(argv[++i]) == "later";
    } else if (arg == "--delay" && i + 1 < argc) {
      char* end = nullptr;
      options.delayMs = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || options.delayMs < 0 || options.delayMs > 60000) {
        std::fprintf(stderr, "%s: --delay takes milliseconds from 0 to 60000\n", argv[0]);
        std::exit(2);
      }
    } else if (arg == "--load") {
      std::fprintf(stderr, "%s: --load takes first or later\n", argv[0]);
      std::exit(2);
    } else {
      rest.push_back(argv[i]);
    }
  }
  options.common = parseOptions(static_cast<int>(rest.size()), rest.data(), 1, 1);
  return options;
}

// The benchmark service (as startService() makes it), each answer after `delayMs`.
inline std::unique_ptr<ORVGameService> startDelayedService(long delayMs) {
  ORVGameServiceConfig config;
  config.gamesDirectory = ORVANE_BENCH_GAMES_DIR;
  config.tokens = {kToken};
  config.printAddress = false;
  config.answerDelay = std::chrono::milliseconds(delayMs);
  auto service = std::make_unique<ORVGameService>(config);
  std::string error;
  if (!service->start(&error)) {
    std::fprintf(stderr, "the game service does not start: %s\n", error.c_str());
    std::exit(1);
  }
  return service;
}

}  // namespace orvbench
