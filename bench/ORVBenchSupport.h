// What every whole-process benchmark program shares: its command line, a
// scratch folder, and the one figure it hands to scripts/bench.
//
// Protocol: a program runs its path once and reports one number. When the
// environment names a file in ORVANE_BENCH_RESULT, the number is written there
// (so the program's own standard output may go to /dev/null); otherwise it is
// printed as the last line of standard output. A program that finds its work
// incomplete (a line missing, a callback that never came) prints why on
// standard error and exits non-zero, reporting no figure.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvbench {

// The connections a client holds open to the service at most: the engine's
// default cap (ORVSettings::kDefaultMaxHostConnections), which the
// programs that send requests hold to on both sides.
inline constexpr long kDefaultConnections = 16;

// The command line every program accepts:
//   --count N        how many operations (lines, messages...) to run
//   --quick          a tiny input, for checking that the program still works
//   --dir DIR        where to put scratch files (default: a new folder under $TMPDIR or /tmp)
//   --https          talk to the service over TLS (the programs that send requests)
//   --nginx          send the requests to the nginx that scripts/bench runs on loopback
//                    (bench/ORVBenchNginx.h) instead of the reference service in the program
//   --connections N  the connection cap of the programs that send requests
//   --threads N      how many threads share the count (the logger programs)
//   --size N         the size in bytes of each message (the page -> host programs)
//   --level L        the engine's log level: debug, info (the default), warn, error, fatal or
//                    off (the engine programs; a baseline that logs nothing ignores it)
struct Options {
  long count = 0;
  bool quick = false;
  long size = 100;
  std::string dir;
  bool https = false;
  bool nginx = false;
  long connections = kDefaultConnections;
  long threads = 1;
  long level = 2;  // the value of ORVLogLevelInfo
};

// The log level that `name` names (the values of ORVLogConfig.h), or -1.
inline long logLevelNamed(std::string_view name) {
  const std::pair<std::string_view, long> levels[] = {{"debug", 1}, {"info", 2},   {"warn", 4},
                                                      {"error", 8}, {"fatal", 16}, {"off", 0}};
  for (const auto& [levelName, value] : levels) {
    if (name == levelName) return value;
  }
  return -1;
}

inline Options parseOptions(int argc, char** argv, long defaultCount, long quickCount) {
  Options options;
  options.count = defaultCount;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--quick") {
      options.count = quickCount;
      options.quick = true;
    } else if (arg == "--count" && i + 1 < argc) {
      options.count = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--dir" && i + 1 < argc) {
      options.dir = argv[++i];
    } else if (arg == "--https") {
      options.https = true;
    } else if (arg == "--nginx") {
      options.nginx = true;
    } else if (arg == "--connections" && i + 1 < argc) {
      options.connections = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--threads" && i + 1 < argc) {
      options.threads = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--size" && i + 1 < argc) {
      options.size = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--level" && i + 1 < argc) {
      options.level = logLevelNamed(argv[++i]);
      if (options.level < 0) {
        std::fprintf(stderr, "%s: --level takes debug, info, warn, error, fatal or off\n", argv[0]);
        std::exit(2);
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--count N] [--quick] [--dir DIR] [--https] [--nginx] [--connections N] "
                   "[--threads N] [--size N] [--level L]\n",
                   argv[0]);
      std::exit(2);
    }
  }
  if (options.count <= 0 || options.connections <= 0 || options.threads <= 0 || options.size <= 0) {
    std::fprintf(stderr, "%s: --count, --connections, --threads and --size must be positive\n", argv[0]);
    std::exit(2);
  }
  return options;
}

// A scratch folder that is removed again when the program ends normally.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& parent) {
    std::string base = parent;
    if (base.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      base = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = base + "/orvane-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = buffer.data();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Seconds on a steady clock.
inline double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Hands the program's one figure to the harness (see the protocol above).
inline void reportFigure(double value) {
  const char* target = std::getenv("ORVANE_BENCH_RESULT");
  if (target && *target) {
    std::FILE* out = std::fopen(target, "w");
    if (!out) {
      std::perror(target);
      std::exit(1);
    }
    std::fprintf(out, "%.6g\n", value);
    std::fclose(out);
    return;
  }
  std::printf("%.6g\n", value);
  std::fflush(stdout);
}

}  // namespace orvbench
